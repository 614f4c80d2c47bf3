// Row copies for the renderer. Frames come from separate allocations, so a
// row and its source are often misaligned to each other by some bytes, and
// some C libraries copy those several times slower than aligned ones (the
// string-move instruction some of them use does); the C runtime a Windows
// DLL links is slower than a plain 32-byte loop at any alignment. Such rows
// are copied with 32-byte loads and stores instead. For output frames too
// large to stay in the caches, non-temporal stores spare the read of every
// destination line that an ordinary store makes before it writes.
//
// The caller reads CpuFlags() once per frame and passes them in `cpu`: the
// copies never probe or decide on their own which instruction sets exist.
#ifndef QUORVANDINE_RENDER_ROW_COPY_H
#define QUORVANDINE_RENDER_ROW_COPY_H

#include <cstddef>
#include <cstdint>

#include "render/cpu.h"

namespace qv {

// Copies n bytes; source and destination do not overlap. With kCpuAvx2 in
// `cpu`, in 32-byte loads and stores: on Windows always, elsewhere where the
// two are misaligned to each other; else with the C library.
void CopyRow(uint8_t* dst, const uint8_t* src, size_t n, uint32_t cpu);

// Whether StreamCopy may run with these flags (it needs SSE2).
inline bool StreamHaveStores(uint32_t cpu) { return (cpu & kCpuSse2) != 0; }

// Copies n bytes; the whole 16-byte blocks of the destination with
// non-temporal stores, the bytes before and after them with ordinary ones.
// Only where StreamHaveStores(cpu); with kCpuSsse3 a source misaligned to
// the destination is read as aligned blocks. Call StreamFence before the
// bytes are handed on.
void StreamCopy(uint8_t* dst, const uint8_t* src, size_t n, uint32_t cpu);

// Orders every streaming store made so far before any later store.
void StreamFence();

}  // namespace qv

#endif  // QUORVANDINE_RENDER_ROW_COPY_H
