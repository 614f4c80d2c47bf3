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

#define QV_SCALE_BLOCK 256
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
} ScaleColumnPlan;

// Destination columns cFirst..nDstWidth-1 of one row from one source row,
// the portable way.
void ScaleRowPortable(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst,
                      int32_t cFirst);

// SSSE3 gather for 3-byte pixels: the shuffle masks of one call and the
// number of leading 4-pixel groups they may produce.
typedef struct ScaleShufflePlan {
    int pairLoads;                         // 0: one 16-byte load per group; 1: one per pixel pair
    int32_t nGroups;                       // leading groups whose loads and store stay in the rows
    uint8_t mask[QV_SCALE_GROUPS][2][16];  // [group][load] shuffle control
    size_t pairOffset[QV_SCALE_GROUPS];    // second load's offset from the group's first pixel
} ScaleShufflePlan;

// True when this CPU runs the SSSE3 kernel (x86 only; false elsewhere).
int ScaleHaveSsse3(void);

// Builds the shuffle plan for a 3-byte column plan; false when some group
// of four destination pixels spans more source bytes than the loads cover.
int ScalePlanShuffle(const ScaleColumnPlan* plan, uint32_t step, ScaleShufflePlan* shuffle);

// One destination row with the SSSE3 kernel, the tail portable.
void ScaleRowSsse3(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle,
                   const uint8_t* src, uint8_t* dst);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H
