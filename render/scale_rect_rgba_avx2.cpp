// AVX2 row kernels for 4-byte pixels (the frei0r plug-in's RGBA frames):
// eight destination pixels per 32-byte store. Where every group of eight
// lies within 16 consecutive source pixels (column steps up to 585), the
// group takes two 32-byte loads of that window, one vpermd of each and a
// blend; longer steps gather the eight pixels with vpgatherdd. Either way
// a pixel is read and written as its four bytes, so alpha goes with it.
// Only groups whose loads stay inside the source row's pixels and whose
// store stays inside the destination row run here; the portable kernel
// finishes the row.
#include "render/scale_rect_kernels.h"

extern "C" int ScalePlanRgba(const ScaleColumnPlan* plan, ScaleRgbaPlan* rgba) {
    if (plan->bpp != 4 || plan->dstRowBytes < 32) return 0;
    // Groups that do not fit in one 64-byte window make this a gather plan.
    int permute = 1;
    for (int k = 0; k < QV_SCALE_GROUPS8; ++k) {
        if (plan->offset[8 * k + 7] - plan->offset[8 * k] >= 64) permute = 0;
    }
    rgba->permute = permute;
    for (int k = 0; k < QV_SCALE_GROUPS8; ++k) {
        const size_t first = plan->offset[8 * k];
        rgba->window[k] = static_cast<uint32_t>(first);
        for (int j = 0; j < 8; ++j) {
            const size_t at = plan->offset[8 * k + j];
            if (permute) {
                // vpermd reads bits 0..2; bit 31 picks the window's upper half.
                const uint32_t pixel = static_cast<uint32_t>((at - first) / 4);
                rgba->index[k][j] = (pixel & 7u) | (pixel >= 8 ? 0x80000000u : 0u);
            } else {
                rgba->index[k][j] = static_cast<uint32_t>(at);
            }
        }
    }
    // Window starts and stores grow with the group: count groups until one
    // would read past the source row's pixels or store past the row.
    const size_t groups = plan->dstRowBytes / 32;
    size_t n = 0;
    while (n < groups && permute) {
        const size_t start =
            (n / QV_SCALE_GROUPS8) * plan->blockAdvance + rgba->window[n % QV_SCALE_GROUPS8];
        if (start + 64 > plan->srcRowBytes) break;
        ++n;
    }
    // A gather reads exactly the pixels the destination columns take.
    if (!permute) n = groups;
    rgba->nGroups = static_cast<int32_t>(n);
    return n > 0;
}

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace {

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
    const int32_t nGroups = rgba->nGroups;
    int32_t g = 0;
    for (size_t block = 0; g < nGroups; ++block) {
        const size_t sBlock = block * plan->blockAdvance;
        const size_t dBlock = block * (static_cast<size_t>(QV_SCALE_BLOCK) * 4);
        const int32_t kEnd = nGroups - g < QV_SCALE_GROUPS8 ? nGroups - g : QV_SCALE_GROUPS8;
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
                    v = _mm256_castps_si256(_mm256_blendv_ps(
                        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(lo, index)),
                        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(hi, index)),
                        _mm256_castsi256_ps(index)));
                } else {
                    v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(rowSrc[r] + sBlock),
                                               index, 1);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(rowDst[r] + dBlock + 32 * k), v);
            }
        }
        g += kEnd;
    }
    for (int r = 0; r < kRows; ++r) ScaleRowPortable(plan, src[r], dst[r], nGroups * 8);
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

extern "C" void ScaleRowsRgbaAvx2(const ScaleColumnPlan* plan, const ScaleRgbaPlan* rgba,
                                  int32_t nRows, const uint8_t* const* src, uint8_t* const* dst) {
    switch (nRows) {
        case 1:
            RgbaRows<1>(plan, rgba, src, dst);
            break;
        case 2:
            RgbaRows<2>(plan, rgba, src, dst);
            break;
        case 3:
            RgbaRows<3>(plan, rgba, src, dst);
            break;
        default:
            RgbaRows<4>(plan, rgba, src, dst);
            break;
    }
}

#else

extern "C" void ScaleRowsRgbaAvx2(const ScaleColumnPlan* plan, const ScaleRgbaPlan* rgba,
                                  int32_t nRows, const uint8_t* const* src, uint8_t* const* dst) {
    (void)rgba;
    for (int32_t r = 0; r < nRows; ++r) ScaleRowPortable(plan, src[r], dst[r], 0);
}

#endif
