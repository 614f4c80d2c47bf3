// Row kernels behind ScaleRect, and the plans they work from. Internal to
// the renderer: ScaleRect sets up the column plan once per call and runs one
// kernel per distinct source row.
//
// Column plan. Within the source limits (width and height at most 65536)
// the column accumulator of destination column c equals c * step exactly
// and stays below 2^24, so the 16-bit index never wraps and
//   index(c + 256) = index(c) + step.
// The byte offsets of columns 0..255 relative to the first column of their
// 256-column block therefore describe every block; each block starts
// step * bpp bytes further into the source row than the last.
//
// scale_rect_common.cpp holds the plain reference, the portable kernels and
// the builders of every plan; scale_rect_ssse3.cpp and scale_rect_avx2.cpp
// only the SIMD kernels (where QV_HAS_SSSE3 / QV_HAS_AVX2); scale_rect.cpp
// the choice of kernel and the row loop.
#ifndef QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H
#define QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "render/cpu.h"

namespace qv {

// Kernel variants beyond what the CPU flags choose, for tests: ScaleRect
// allows every variant.
enum ScaleVariant : uint32_t {
    kScaleWindows = 0x1u,  // the 32-byte window kernels (with SSSE3 or AVX2)
    kScaleAllVariants = kScaleWindows,
};

// ScaleRect with the window kernels allowed or not (`variants`), under the
// CPU flags in effect, so that every kernel can be compared with the plain
// loops on one machine.
int32_t ScaleRectWith(uint32_t variants, int32_t bytesPerPixel, const uint8_t* src,
                      uint32_t srcWidth, uint32_t srcHeight, uint8_t* dst, int32_t dstWidth,
                      int32_t dstHeight, uint16_t pitch);

// ScaleRect for a destination that is being streamed out of the caches:
// rows with a column step of 256 (plain copies) always, and rows of the
// AVX2 window kernel where the pitch is a multiple of 32 bytes, are written
// with non-temporal stores (StreamFence before the bytes are handed on).
// The same bytes as ScaleRect.
int32_t ScaleRectStreaming(int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth,
                           uint32_t srcHeight, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                           uint16_t pitch);

constexpr int kScaleBlock = 256;
constexpr int kScaleRows = 4;   // most rows the AVX2 kernels produce in one pass
constexpr int kScaleGroup = 4;  // destination pixels per SIMD store
constexpr int kScaleGroups = kScaleBlock / kScaleGroup;

struct ScaleColumnPlan {
    size_t bpp;                      // bytes per pixel
    size_t srcRowBytes;              // srcWidth * bpp: a source row's pixel bytes
    size_t dstRowBytes;              // dstWidth * bpp
    int32_t dstWidth;                // at least 1
    size_t blockAdvance;             // step * bpp
    int32_t wideCopies;              // leading columns that may copy 4 bytes (bpp 3)
    size_t offset[kScaleBlock];      // byte offset of column j within its block
    uint32_t offset32[kScaleBlock];  // the same as 32-bit gather indices (bpp 3)
};

// Number of columns c >= 0 with index(c) <= maxIndex, that is with
// c * step < (maxIndex + 1) * 256, capped at dstWidth.
int32_t ColumnsUpTo(uint32_t step, uint64_t maxIndex, int32_t dstWidth);

// The column plan of a call with column step `step`.
void ScalePlanColumns(size_t bpp, uint32_t srcWidth, uint32_t step, int32_t dstWidth,
                      ScaleColumnPlan* plan);

// Destination columns cFirst..dstWidth-1 of one row from one source row,
// the portable way.
void ScaleRowPortable(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst,
                      int32_t cFirst);

// Destination columns [0, cEnd) of one row, exactly one pixel's bytes each.
void ScaleRowHead(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst, int32_t cEnd);

// SIMD gather for 3-byte pixels: the shuffle masks of one call and how many
// leading groups of destination pixels the kernels may produce with them.
struct ScaleShufflePlan {
    int pairLoads;    // 0: one 16-byte load per 4 pixels; 1: one per pixel pair
    int32_t groups;   // leading 4-pixel groups inside the rows (SSSE3: 16-byte store)
    int32_t groups8;  // leading 8-pixel groups inside the rows (AVX2: 32-byte store)
    // [load][group]: pshufb control of 4-pixel group k for its first load
    // (pixels 0..3, or 0..1 with pair loads) and its second (pixels 2..3).
    // Groups 2k and 2k+1 lie side by side: the two lanes of an AVX2 mask.
    uint8_t mask[2][kScaleGroups][16];
};

// Builds the shuffle plan for a 3-byte column plan; false when some group
// of four destination pixels spans more source bytes than the loads cover.
bool ScalePlanShuffle(const ScaleColumnPlan* plan, uint32_t step, ScaleShufflePlan* shuffle);

// Leading 8-pixel groups the AVX2 gather (one 4-byte read per 3-byte pixel)
// may produce: every read inside the source row, the store inside the row.
int32_t ScaleGatherGroups(const ScaleColumnPlan* plan);

// Window gather for 3-byte pixels: the destination row as 16-byte chunks,
// each taken from one 32-byte window of the source row (two 16-byte loads,
// two pshufb, one or) and stored whole. A block of 256 columns is exactly 48
// chunks, so one block's windows and masks describe the row. Fits whenever
// no chunk's bytes span more than 32 source bytes: every column step up to
// 512 (a chunk holds parts of at most 6 pixels, 5 steps apart).
constexpr int kScaleChunks = kScaleBlock * 3 / 16;
// Kept 32-byte aligned (kScaleWindowAlign) so that no mask load splits a
// cache line.
constexpr size_t kScaleWindowAlign = 32;
struct ScaleWindowPlan {
    uint8_t maskLo[kScaleChunks][16];  // pshufb control for window bytes 0..15
    uint8_t maskHi[kScaleChunks][16];  // and for bytes 16..31
    uint32_t window[kScaleChunks];     // chunk's window start within its block
    int32_t chunks;                    // leading chunks inside both rows
    int32_t overlap;  // each odd chunk's window starts 16 bytes into the even one's
    uint32_t phase;   // destination bytes before the first chunk (0 to 63)
    int32_t stream;   // AVX2: store the chunk pairs with non-temporal stores
};

// Builds the window plan for a 3-byte column plan, its chunks starting
// `phase` bytes into every destination row (the SSSE3 kernel takes phase 0
// only); false when some chunk spans more than 32 source bytes or no chunk
// fits. Not streaming.
bool ScalePlanWindows(const ScaleColumnPlan* plan, uint32_t phase, ScaleWindowPlan* windows);

// 4-byte pixels, eight destination pixels per 32-byte store. Where every
// group of eight takes its pixels from 16 consecutive source pixels (a
// 64-byte window: column steps up to 548, some up to 585), two loads, vpermd
// and a blend make the group; otherwise vpgatherdd gathers it.
constexpr int kScaleGroups8 = kScaleBlock / 8;
struct ScaleRgbaPlan {
    uint32_t index[kScaleGroups8][8];  // vpermd control (bit 31: upper half of the
                                       // window), or the gather's byte offsets
    uint32_t window[kScaleGroups8];    // group's window start within its block
    int32_t permute;                   // 1: windows; 0: gathers
    int32_t groups;                    // leading groups inside both rows
};

// Builds the plan for a 4-byte column plan; false when no group fits.
bool ScalePlanRgba(const ScaleColumnPlan* plan, ScaleRgbaPlan* rgba);

// Everything ScaleRect decides once per call: the column plan, the kernel
// for the rows, and where they go. Built once, it is only read while rows
// are written, so the slices of a frame share one.
struct ScaleSetup {
    ScaleWindowPlan windows;  // first, so that a setup declared kScaleWindowAlign-aligned
                              // keeps the masks aligned
    ScaleShufflePlan shuffle;
    ScaleRgbaPlan rgba;
    ScaleColumnPlan plan;
    uint32_t colStep;
    uint32_t rowStep;
    size_t rowBytes;  // destination row bytes
    int32_t kernel;   // chosen in scale_rect.cpp
    int32_t gatherGroups;
    int32_t maxRows;          // 1, or kScaleRows for the multi-row kernels
    int32_t stream;           // rows written with non-temporal stores
    uint32_t cpu;             // the CPU flags every row copy and kernel of the call uses
    size_t rowStartPrefetch;  // leading bytes of a source row prefetched a pass ahead
    const uint8_t* src;
    uint8_t* dst;
    size_t pitch;
    int32_t bytesPerPixel;
    int32_t dstWidth;
    int32_t rows;  // destination rows; 0 when the call produces none
};

// Prepares a ScaleRect call whose rows are then written with ScaleRectRows,
// in ranges and by several threads at once if need be. With `stream`, rows
// go out as ScaleRectStreaming writes them. Declare the setup
// kScaleWindowAlign-aligned.
void ScaleRectPrepare(int stream, int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth,
                      uint32_t srcHeight, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                      uint16_t pitch, ScaleSetup* setup);

// Destination rows [rowBegin, rowEnd) of a prepared call, the same bytes as
// the whole call writes there.
void ScaleRectRows(const ScaleSetup* setup, int32_t rowBegin, int32_t rowEnd);

// The first row at or after `row` where the whole call's row walk starts a
// pass (a range starting there runs the same kernels on the same row
// groups), and never a row copied from the one above it.
int32_t ScaleRectSliceEdge(const ScaleSetup* setup, int32_t row);

#if QV_HAS_SSSE3
// One destination row with the SSSE3 shuffle kernel, the tail portable.
void ScaleRowSsse3(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, const uint8_t* src,
                   uint8_t* dst);
// One destination row: leading chunks with SSSE3, the rest portable.
void ScaleRowWindowsSsse3(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                          const uint8_t* src, uint8_t* dst);
#endif

#if QV_HAS_AVX2
// rowCount (1 to kScaleRows) destination rows, each from its own source row,
// with the AVX2 shuffle kernel, the tails portable.
void ScaleRowsAvx2(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, int32_t rowCount,
                   const uint8_t* const* src, uint8_t* const* dst);
// One destination row with AVX2 gathers, for steps too long for the
// shuffles; groups from ScaleGatherGroups, the tail portable.
void ScaleRowGatherAvx2(const ScaleColumnPlan* plan, int32_t groups, const uint8_t* src,
                        uint8_t* dst);
// rowCount (1 to kScaleRows) destination rows, each from its own source row,
// with AVX2 (two chunks per 32-byte store), loading the windows and masks
// once for all of them; the bytes before the phase and after the last pair
// with the portable copy. Streaming needs every row's first chunk 32-byte
// aligned (and is fastest 64-byte aligned, each two pairs one cache line).
void ScaleRowsWindowsAvx2(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                          int32_t rowCount, const uint8_t* const* src, uint8_t* const* dst);
// rowCount (1 to kScaleRows) destination rows of 4-byte pixels, each from
// its own source row: the plan's groups with AVX2, the rest portable.
void ScaleRowsRgbaAvx2(const ScaleColumnPlan* plan, const ScaleRgbaPlan* rgba, int32_t rowCount,
                       const uint8_t* const* src, uint8_t* const* dst);
#endif

}  // namespace qv

#endif  // QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H
