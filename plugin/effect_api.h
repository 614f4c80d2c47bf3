// Quorvandine host interface: the records the host hands to the plug-in and
// the two exports it calls. This header is the whole contract between a host
// and Quorvandine.krm.
//
// Frame layout (output, clip A, clip B and the composed frame alike):
//   3 bytes per pixel, copied as opaque triples (channel order is the host's);
//   rows `pitch` = ((biWidth + 1) * 3 / 4) * 4 bytes apart, in memory order;
//   the region (nLeft, nTop, nWidth, nHeight) starts at
//   nTop * pitch + nLeft * 3 in every frame, and only its bytes are written.
//
// Threads: the plug-in creates none and takes no locks. Every call
// (krDLLGetEffInfo, krDLLApplyEffect, and DllMain for every reason) runs to
// completion on the caller's thread: no thread is started, no work is
// queued, and nothing is kept from one call to the next but the module's
// instance handle and what was read once per process (QUORVANDINE_THREADS,
// the CPU's instruction sets). Any number of host threads may call at once.
//
// Threads when the host's process asks: QUORVANDINE_THREADS=N (N of 2 or
// more, read once per process, at the first frame) splits regions of
// 2 MiB or more over at most N threads of the system thread pool (Vista on,
// looked up at run time), the calling thread among them, at most one per
// whole 128 KiB; "auto" gives at most 4, no more than the processors the
// process may use. Every slice is written before the call returns, nothing
// is left queued, and the bytes are those of one thread. Where the pool
// cannot be had (before Vista, or any step of it fails) the frame is
// rendered on the caller's thread. Unset, empty, 0, 1 or not a number: one
// thread. With threads, do not call from DllMain or under the loader lock.
#ifndef QUORVANDINE_EFFECT_API_H
#define QUORVANDINE_EFFECT_API_H

#include <stddef.h>
#include <stdint.h>

#include "platform/krapi.h"
#include "platform/windows.h"

#ifdef __cplusplus
extern "C" {
#endif

// Direction bits in EffFrame::dwFlags.
#define EFF_DIR_GROW 0x00010000u    // clip B grows from the centre into the frame
#define EFF_DIR_SHRINK 0x00020000u  // clip A shrinks into the centre over clip B
#define EFF_DIR_MASK (EFF_DIR_GROW | EFF_DIR_SHRINK)

// Style bits in EffFrame::dwStyle that select the decorated frame.
#define EFF_STYLE_DECOR 0x00000070u

// Bit pattern of single-precision 1.0, the last frame of the transition.
#define EFF_PROGRESS_ONE_BITS 0x3F800000u

// Largest biWidth whose pitch (65532) fits the scaler's 16-bit pitch, and
// the largest region height the scaler's 16-bit row index can address.
#define EFF_MAX_WIDTH 21844
#define EFF_MAX_HEIGHT 65536

// Per-frame request, filled by the host and only read by the plug-in.
// On 32-bit Windows it is exactly 72 bytes: eighteen 32-bit fields.
typedef struct EffFrame {
    uint32_t hostOpaque00;             // 0x00 host's; never read
    uint8_t* lpOutBits;                // 0x04 output frame, row 0 column 0
    const BITMAPINFOHEADER* lpFormat;  // 0x08 only biWidth is read
    const uint8_t* lpBitsA;            // 0x0C clip A (outgoing)
    uint32_t hostOpaque10;             // 0x10 never read
    const uint8_t* lpBitsB;            // 0x14 clip B (incoming)
    uint32_t hostOpaque18;             // 0x18 never read
    uint32_t dwFlags;                  // 0x1C direction bits; nothing else tested
    uint32_t dwStyle;                  // 0x20 EFF_STYLE_DECOR bits; whole word to the mask routine
    uint32_t dwMergeParam;             // 0x24 passed to the merge routine
    uint32_t dwMaskParam;              // 0x28 non-zero selects decoration; to the mask routine
    uint32_t hostOpaque2C;             // 0x2C never read
    uint32_t hostOpaque30;             // 0x30 never read
    float fProgress;                   // 0x34 0.0 first frame .. 1.0 (0x3F800000) last
    int32_t nLeft;                     // 0x38 region: first column
    int32_t nTop;                      // 0x3C region: first row, in memory order
    int32_t nWidth;                    // 0x40 region width in pixels
    int32_t nHeight;                   // 0x44 region height in rows
} EffFrame;

// Effect descriptor, owned by the host and only written by krDLLGetEffInfo.
// The layout is fixed by the host (268 bytes, no pointers, the same on every
// build); the host's record may run longer. The stretches named hostOpaque
// and every byte from 268 on keep whatever the host put there.
typedef struct EffInfo {
    char szGroup[25];          // 0   0x00 string IDS_EFFECT_GROUP, zero-terminated
    uint8_t hostOpaque19[20];  // 25  0x19 never written
    char szName[20];           // 45  0x2D string IDS_EFFECT_NAME, zero-terminated
    char szDesc[129];          // 65  0x41 string IDS_EFFECT_DESC, zero-terminated
    uint8_t hostOpaqueC2[2];   // 194 0xC2 never written
    uint32_t dwInfo196;        // 196 0xC4 0
    uint32_t dwInfo200;        // 200 0xC8 EFF_DIR_GROW | EFF_DIR_SHRINK
    uint32_t dwInfo204;        // 204 0xCC EFF_DIR_GROW
    uint32_t dwInfo208;        // 208 0xD0 EFF_DIR_SHRINK
    uint32_t dwInfo212;        // 212 0xD4 EFF_STYLE_DECOR | 0x02 (0x02 is the host library's)
    uint32_t dwInfo216;        // 216 0xD8 0
    uint32_t dwInfo220;        // 220 0xDC 0
    uint8_t hostOpaqueE0[24];  // 224 0xE0 never written
    uint32_t dwInfo248;        // 248 0xF8 0
    uint8_t hostOpaqueFC[12];  // 252 0xFC never written
    uint32_t dwInfo264;        // 264 0x108 40
} EffInfo;

// Fills the descriptor: the three texts from the module's string table, cut
// to their fields, and the nine words. Writes nothing else; returns 1, also
// for a null lpInfo (which loads and writes nothing).
int32_t KRAPI krDLLGetEffInfo(EffInfo* lpInfo);

// Renders one frame of the transition into the region of lpFrame->lpOutBits.
// Returns 1 on success (and for a null lpContext, doing nothing), -1 when the
// request is refused or a decorated frame fails; on -1 nothing was written.
int32_t KRAPI krDLLApplyEffect(void* lpContext, const EffFrame* lpFrame, void* lpHostData);

#ifdef __cplusplus
}  // extern "C"
#endif

#if defined(__cplusplus) && defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(EffInfo, szGroup) == 0, "EffInfo layout");
static_assert(offsetof(EffInfo, hostOpaque19) == 25, "EffInfo layout");
static_assert(offsetof(EffInfo, szName) == 45, "EffInfo layout");
static_assert(offsetof(EffInfo, szDesc) == 65, "EffInfo layout");
static_assert(offsetof(EffInfo, hostOpaqueC2) == 194, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo196) == 196, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo200) == 200, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo204) == 204, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo208) == 208, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo212) == 212, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo216) == 216, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo220) == 220, "EffInfo layout");
static_assert(offsetof(EffInfo, hostOpaqueE0) == 224, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo248) == 248, "EffInfo layout");
static_assert(offsetof(EffInfo, hostOpaqueFC) == 252, "EffInfo layout");
static_assert(offsetof(EffInfo, dwInfo264) == 264, "EffInfo layout");
static_assert(sizeof(EffInfo) == 268, "EffInfo is 268 bytes");
static_assert(sizeof(EffInfo::szGroup) == 25 && sizeof(EffInfo::szName) == 20 &&
                  sizeof(EffInfo::szDesc) == 129,
              "EffInfo text capacities");
static_assert(offsetof(EffFrame, hostOpaque00) == 0x00, "EffFrame layout");
static_assert(offsetof(EffFrame, lpOutBits) == 0x04, "EffFrame layout");
static_assert(offsetof(EffFrame, lpFormat) == 0x08, "EffFrame layout");
static_assert(offsetof(EffFrame, lpBitsA) == 0x0C, "EffFrame layout");
static_assert(offsetof(EffFrame, hostOpaque10) == 0x10, "EffFrame layout");
static_assert(offsetof(EffFrame, lpBitsB) == 0x14, "EffFrame layout");
static_assert(offsetof(EffFrame, hostOpaque18) == 0x18, "EffFrame layout");
static_assert(offsetof(EffFrame, dwFlags) == 0x1C, "EffFrame layout");
static_assert(offsetof(EffFrame, dwStyle) == 0x20, "EffFrame layout");
static_assert(offsetof(EffFrame, dwMergeParam) == 0x24, "EffFrame layout");
static_assert(offsetof(EffFrame, dwMaskParam) == 0x28, "EffFrame layout");
static_assert(offsetof(EffFrame, hostOpaque2C) == 0x2C, "EffFrame layout");
static_assert(offsetof(EffFrame, hostOpaque30) == 0x30, "EffFrame layout");
static_assert(offsetof(EffFrame, fProgress) == 0x34, "EffFrame layout");
static_assert(offsetof(EffFrame, nLeft) == 0x38, "EffFrame layout");
static_assert(offsetof(EffFrame, nTop) == 0x3C, "EffFrame layout");
static_assert(offsetof(EffFrame, nWidth) == 0x40, "EffFrame layout");
static_assert(offsetof(EffFrame, nHeight) == 0x44, "EffFrame layout");
static_assert(sizeof(EffFrame) == 72, "EffFrame is 72 bytes");
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4, "biWidth at offset 4");
#endif

#endif  // QUORVANDINE_EFFECT_API_H
