// Row copies for the renderer. Frames come from separate allocations, so a
// row and its source are often misaligned to each other by some bytes, and
// some C libraries copy those several times slower than aligned ones (the
// string-move instruction some of them use does); the C runtime a Windows
// DLL links is slower than a plain 32-byte loop at any alignment. Such rows
// are copied with 32-byte loads and stores instead. For output frames too large to stay in
// the caches, non-temporal stores spare the read of every destination line
// that an ordinary store makes before it writes.
#ifndef QUORVANDINE_RENDER_ROW_COPY_H
#define QUORVANDINE_RENDER_ROW_COPY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies n bytes; source and destination do not overlap. With AVX2 (checked
// at run time) in 32-byte loads and stores: on Windows always, elsewhere
// where the two are misaligned to each other; else memcpy.
void CopyRow(uint8_t* dst, const uint8_t* src, size_t n);

// The same, for callers that have checked for AVX2 themselves.
void CopyRowAvx2(uint8_t* dst, const uint8_t* src, size_t n);

// True when this CPU has the streaming stores (SSE2); false off x86.
int StreamHaveStores(void);

// Copies n bytes; the whole 16-byte blocks of the destination with
// non-temporal stores, the bytes before and after them with ordinary ones.
// Call StreamFence before the bytes are handed on.
void StreamCopy(uint8_t* dst, const uint8_t* src, size_t n);

// Orders every streaming store made so far before any later store.
void StreamFence(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_RENDER_ROW_COPY_H
