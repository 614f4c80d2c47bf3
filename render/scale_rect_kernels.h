// Row kernels behind ScaleRect. Internal to the renderer: ScaleRect sets up
// the column plan once per call and runs one kernel per distinct source row.
//
// Column plan. Within the source limits (width and height at most 65536)
// the column accumulator of destination column c equals c * step exactly
// and stays below 2^24, so the 16-bit index never wraps and
//   index(c + 256) = index(c) + step.
// The byte offsets of columns 0..255 relative to the first column of their
// 256-column block therefore describe every block; each block starts
// step * nBytesPerPixel bytes further into the source row than the last.
#ifndef QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H
#define QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ScaleRect with a choice of kernels (each still subject to the CPU check),
// so that every kernel can be compared with the plain loops on one machine.
// ScaleRect itself allows all of them.
#define QV_KERNEL_SSSE3 0x1u
#define QV_KERNEL_AVX2 0x2u
#define QV_KERNEL_WINDOW 0x4u  // the 32-byte window kernels (with SSSE3 or AVX2)
int32_t ScaleRectUsing(uint32_t dwKernels, int32_t nBytesPerPixel, const uint8_t* lpSrc,
                       uint32_t dwSrcWidth, uint32_t dwSrcHeight, uint8_t* lpDst,
                       int32_t nDstWidth, int32_t nDstHeight, uint16_t pitch);

// ScaleRect for a destination that is being streamed out of the caches:
// rows with a column step of 256 (plain copies) always, and rows of the
// AVX2 window kernel where the pitch is a multiple of 32 bytes, are written
// with non-temporal stores (StreamFence before the bytes are handed on).
// The same bytes as ScaleRect.
int32_t ScaleRectStreaming(int32_t nBytesPerPixel, const uint8_t* lpSrc, uint32_t dwSrcWidth,
                           uint32_t dwSrcHeight, uint8_t* lpDst, int32_t nDstWidth,
                           int32_t nDstHeight, uint16_t pitch);

#define QV_SCALE_BLOCK 256
#define QV_SCALE_ROWS 4   // most rows the AVX2 kernels produce in one pass
#define QV_SCALE_GROUP 4  // destination pixels per SIMD store
#define QV_SCALE_GROUPS (QV_SCALE_BLOCK / QV_SCALE_GROUP)

typedef struct ScaleColumnPlan {
    size_t bpp;                          // bytes per pixel
    size_t srcRowBytes;                  // dwSrcWidth * bpp: a source row's pixel bytes
    size_t dstRowBytes;                  // nDstWidth * bpp
    int32_t nDstWidth;                   // at least 1
    size_t blockAdvance;                 // step * bpp
    int32_t nWideCopies;                 // leading columns that may copy 4 bytes (bpp 3)
    size_t offset[QV_SCALE_BLOCK];       // byte offset of column j within its block
    uint32_t offset32[QV_SCALE_BLOCK];   // the same as 32-bit gather indices (bpp 3)
} ScaleColumnPlan;

// Destination columns cFirst..nDstWidth-1 of one row from one source row,
// the portable way.
void ScaleRowPortable(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst,
                      int32_t cFirst);

// SIMD gather for 3-byte pixels: the shuffle masks of one call and how many
// leading groups of destination pixels the kernels may produce with them.
typedef struct ScaleShufflePlan {
    int pairLoads;      // 0: one 16-byte load per 4 pixels; 1: one per pixel pair
    int32_t nGroups;    // leading 4-pixel groups inside the rows (SSSE3: 16-byte store)
    int32_t nGroups8;   // leading 8-pixel groups inside the rows (AVX2: 32-byte store)
    // [load][group]: pshufb control of 4-pixel group k for its first load
    // (pixels 0..3, or 0..1 with pair loads) and its second (pixels 2..3).
    // Groups 2k and 2k+1 lie side by side: the two lanes of an AVX2 mask.
    uint8_t mask[2][QV_SCALE_GROUPS][16];
} ScaleShufflePlan;

// True when this CPU runs the SSSE3 (AVX2) kernel; false off x86.
int ScaleHaveSsse3(void);
int ScaleHaveAvx2(void);

// Builds the shuffle plan for a 3-byte column plan; false when some group
// of four destination pixels spans more source bytes than the loads cover.
int ScalePlanShuffle(const ScaleColumnPlan* plan, uint32_t step, ScaleShufflePlan* shuffle);

// One destination row with the SSSE3 (AVX2) kernel, the tail portable.
void ScaleRowSsse3(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle,
                   const uint8_t* src, uint8_t* dst);
// nRows (1 to QV_SCALE_ROWS) destination rows, each from its own source
// row, with the AVX2 shuffle kernel, the tails portable.
void ScaleRowsAvx2(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, int32_t nRows,
                   const uint8_t* const* src, uint8_t* const* dst);

// Leading 8-pixel groups the AVX2 gather (one 4-byte read per 3-byte pixel)
// may produce: every read inside the source row, the store inside the row.
int32_t ScaleGatherGroups(const ScaleColumnPlan* plan);

// One destination row with AVX2 gathers, for steps too long for the
// shuffles; nGroups from ScaleGatherGroups, the tail portable.
void ScaleRowGatherAvx2(const ScaleColumnPlan* plan, int32_t nGroups, const uint8_t* src,
                        uint8_t* dst);

// Window gather for 3-byte pixels: the destination row as 16-byte chunks,
// each taken from one 32-byte window of the source row (two 16-byte loads,
// two pshufb, one or) and stored whole. A block of 256 columns is exactly 48
// chunks, so one block's windows and masks describe the row. Fits whenever
// no chunk's bytes span more than 32 source bytes: every column step up to
// 512 (a chunk holds parts of at most 6 pixels, 5 steps apart).
#define QV_SCALE_CHUNKS (QV_SCALE_BLOCK * 3 / 16)
// Kept 32-byte aligned (QV_SCALE_WINDOW_ALIGN) so that no mask load splits
// a cache line.
#define QV_SCALE_WINDOW_ALIGN 32
typedef struct ScaleWindowPlan {
    uint8_t maskLo[QV_SCALE_CHUNKS][16];   // pshufb control for window bytes 0..15
    uint8_t maskHi[QV_SCALE_CHUNKS][16];   // and for bytes 16..31
    uint32_t window[QV_SCALE_CHUNKS];      // chunk's window start within its block
    int32_t nChunks;                       // leading chunks inside both rows
    int32_t overlap;  // each odd chunk's window starts 16 bytes into the even one's
    uint32_t phase;   // destination bytes before the first chunk (0 to 31)
    int32_t stream;   // AVX2: store the chunk pairs with non-temporal stores
} ScaleWindowPlan;

// Builds the window plan for a 3-byte column plan, its chunks starting
// `phase` bytes into every destination row (the SSSE3 kernel takes phase 0
// only); false when some chunk spans more than 32 source bytes or no chunk
// fits. Not streaming.
int ScalePlanWindows(const ScaleColumnPlan* plan, uint32_t phase, ScaleWindowPlan* windows);

// Destination columns [0, cEnd) of one row, exactly one pixel's bytes each.
void ScaleRowHead(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst, int32_t cEnd);

// One destination row: leading chunks with SSSE3, the rest portable.
void ScaleRowWindowsSsse3(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                          const uint8_t* src, uint8_t* dst);
// nRows (1 to QV_SCALE_ROWS) destination rows, each from its own source
// row, with AVX2 (two chunks per 32-byte store), loading the windows and
// masks once for all of them; the bytes before the phase and after the last
// pair with the portable copy. Streaming needs every
// row's first chunk 32-byte aligned.
void ScaleRowsWindowsAvx2(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                          int32_t nRows, const uint8_t* const* src, uint8_t* const* dst);

// 4-byte pixels with AVX2, eight destination pixels per 32-byte store.
// Where every group of eight takes its pixels from 16 consecutive source
// pixels (a 64-byte window), two loads, vpermd and a blend make the group;
// otherwise vpgatherdd gathers it.
#define QV_SCALE_GROUPS8 (QV_SCALE_BLOCK / 8)
typedef struct ScaleRgbaPlan {
    uint32_t index[QV_SCALE_GROUPS8][8];  // vpermd control (bit 31: upper half of the
                                          // window), or the gather's byte offsets
    uint32_t window[QV_SCALE_GROUPS8];    // group's window start within its block
    int32_t permute;                      // 1: windows; 0: gathers
    int32_t nGroups;                      // leading groups inside both rows
} ScaleRgbaPlan;

// Builds the plan for a 4-byte column plan; false when no group fits.
int ScalePlanRgba(const ScaleColumnPlan* plan, ScaleRgbaPlan* rgba);

// nRows (1 to QV_SCALE_ROWS) destination rows, each from its own source
// row, the groups with AVX2 and the rest portable.
void ScaleRowsRgbaAvx2(const ScaleColumnPlan* plan, const ScaleRgbaPlan* rgba, int32_t nRows,
                       const uint8_t* const* src, uint8_t* const* dst);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H
