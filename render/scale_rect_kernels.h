// Row kernels behind ScaleRect, and the builders of the plans they work from
// (render/scale_plan.h). Internal to the renderer: ScaleRect sets up the
// column plan once per call and runs one kernel per distinct source row.
//
// scale_rect_common.cpp holds the plain reference, the portable kernels and
// the builders of every plan; scale_rect_ssse3.cpp and scale_rect_avx2.cpp
// only the SIMD kernels (where QV_HAS_SSSE3 / QV_HAS_AVX2); scale_rect.cpp
// the choice of kernel and the row loop.
#ifndef QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H
#define QUORVANDINE_RENDER_SCALE_RECT_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "render/cpu.h"
#include "render/scale_plan.h"
#include "render/scale_rect.h"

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

// Builds the shuffle plan for a 3-byte column plan; false when some group
// of four destination pixels spans more source bytes than the loads cover.
bool ScalePlanShuffle(const ScaleColumnPlan* plan, uint32_t step, ScaleShufflePlan* shuffle);

// Leading 8-pixel groups the AVX2 gather (one 4-byte read per 3-byte pixel)
// may produce: every read inside the source row, the store inside the row.
int32_t ScaleGatherGroups(const ScaleColumnPlan* plan);

// Builds the window plan for a 3-byte column plan, its chunks starting
// `phase` bytes into every destination row (the SSSE3 kernel takes phase 0
// only); false when some chunk spans more than 32 source bytes or no chunk
// fits. Not streaming.
bool ScalePlanWindows(const ScaleColumnPlan* plan, uint32_t phase, ScaleWindowPlan* windows);

// Builds the plan for a 4-byte column plan; false when no group fits.
bool ScalePlanRgba(const ScaleColumnPlan* plan, ScaleRgbaPlan* rgba);

#if QV_HAS_SSSE3
// One destination row with the SSSE3 shuffle kernel, the tail portable.
void ScaleRowSsse3(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, const uint8_t* src,
                   uint8_t* dst);
// One destination row: leading chunks with SSSE3, the rest portable.
void ScaleRowWindowsSsse3(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                          const uint8_t* src, uint8_t* dst);
#endif

#if QV_HAS_AVX2
// Runs kernel(std::integral_constant<int, n>{}) for n = rowCount, 1 to
// kScaleRows: the multi-row kernels take their row count as a template
// argument, so each count is a kernel of its own.
template <typename Kernel>
inline void WithRowCount(int32_t rowCount, Kernel&& kernel) {
    static_assert(kScaleRows == 4, "one case per row count");
    switch (rowCount) {
        case 1:
            kernel(std::integral_constant<int, 1>{});
            break;
        case 2:
            kernel(std::integral_constant<int, 2>{});
            break;
        case 3:
            kernel(std::integral_constant<int, 3>{});
            break;
        default:
            kernel(std::integral_constant<int, 4>{});
            break;
    }
}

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
