// AVX2 row kernels for 4-byte pixels (the frei0r plug-in's RGBA frames):
// eight destination pixels per 32-byte store. Where every group of eight
// lies within 16 consecutive source pixels, the group takes two 32-byte
// loads of that window, one vpermd of each and a blend; longer steps gather
// the eight pixels with vpgatherdd. Either way a pixel is read and written
// as its four bytes, so alpha goes with it. Only groups whose loads stay
// inside the source row's pixels and whose store stays inside the
// destination row run here (ScalePlanRgba counts them); the portable kernel
// finishes the row.
#include "render/scale_rect_kernels.h"

#if QV_HAS_AVX2
#include <immintrin.h>

namespace qv {

namespace {

// kRows destination rows at once (each from its own source row), loading
// the group's indices once for all of them.
template <bool kPermute, int kRows>
#if defined(__i386__)
// Hosts may call with a stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("avx2"))) void
Rgba8(const ScaleColumnPlan* plan, const ScaleRgbaPlan* rgba, const uint8_t* const* src,
      uint8_t* const* dst) {
    // The row pointers as locals: the stores could alias the caller's arrays.
    const uint8_t* rowSrc[kRows];
    uint8_t* rowDst[kRows];
    for (int r = 0; r < kRows; ++r) {
        rowSrc[r] = src[r];
        rowDst[r] = dst[r];
    }
    const int32_t groupCount = rgba->groups;
    int32_t g = 0;
    for (size_t block = 0; g < groupCount; ++block) {
        const size_t sBlock = block * plan->blockAdvance;
        const size_t dBlock = block * (static_cast<size_t>(kScaleBlock) * 4);
        const int32_t kEnd = groupCount - g < kScaleGroups8 ? groupCount - g : kScaleGroups8;
        for (int32_t k = 0; k < kEnd; ++k) {
            const __m256i index =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba->index[k]));
            const size_t at = sBlock + rgba->window[k];
#pragma GCC unroll 4
            for (int r = 0; r < kRows; ++r) {
                __m256i v;
                if (kPermute) {
                    const uint8_t* s = rowSrc[r] + at;
                    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
                    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
                    const __m256 fromLo =
                        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(lo, index));
                    const __m256 fromHi =
                        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(hi, index));
                    v = _mm256_castps_si256(
                        _mm256_blendv_ps(fromLo, fromHi, _mm256_castsi256_ps(index)));
                } else {
                    v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(rowSrc[r] + sBlock),
                                               index, 1);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(rowDst[r] + dBlock + 32 * k), v);
            }
        }
        g += kEnd;
    }
    for (int r = 0; r < kRows; ++r) ScaleRowPortable(plan, src[r], dst[r], groupCount * 8);
}

template <int kRows>
void RgbaRows(const ScaleColumnPlan* plan, const ScaleRgbaPlan* rgba, const uint8_t* const* src,
              uint8_t* const* dst) {
    if (rgba->permute) {
        Rgba8<true, kRows>(plan, rgba, src, dst);
    } else {
        Rgba8<false, kRows>(plan, rgba, src, dst);
    }
}

}  // namespace

void ScaleRowsRgbaAvx2(const ScaleColumnPlan* plan, const ScaleRgbaPlan* rgba, int32_t rowCount,
                       const uint8_t* const* src, uint8_t* const* dst) {
    NoteCpuUse(kCpuAvx2);
    WithRowCount(rowCount, [&](auto rows) { RgbaRows<rows.value>(plan, rgba, src, dst); });
}

}  // namespace qv

#endif  // QV_HAS_AVX2
