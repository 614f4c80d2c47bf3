// The plans a prepared ScaleRect call carries (ScaleSetup): what the row
// kernels work from. Only read once built; their builders and the kernels
// are internal to the renderer (scale_rect_kernels.h).
//
// Column plan. Within the source limits (width and height at most 65536)
// the column accumulator of destination column c equals c * step exactly
// and stays below 2^24, so the 16-bit index never wraps and
//   index(c + 256) = index(c) + step.
// The byte offsets of columns 0..255 relative to the first column of their
// 256-column block therefore describe every block; each block starts
// step * bpp bytes further into the source row than the last.
#ifndef QUORVANDINE_RENDER_SCALE_PLAN_H
#define QUORVANDINE_RENDER_SCALE_PLAN_H

#include <cstddef>
#include <cstdint>

namespace qv {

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

}  // namespace qv

#endif  // QUORVANDINE_RENDER_SCALE_PLAN_H
