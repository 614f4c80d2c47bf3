// SSSE3 gather of 3-byte pixels: one or two unaligned 16-byte loads per
// four destination pixels, pshufb to pick the pixels' bytes, one 16-byte
// store of which 12 bytes are the group's and 4 are rewritten by the next
// group. Only groups whose loads stay inside the source row's pixels and
// whose store stays inside the destination row run here; the rest of the
// row is left to the portable kernel.
#include "render/scale_rect_kernels.h"

#if QV_HAS_SSSE3
#include <tmmintrin.h>

namespace qv {

namespace {

template <bool kPair>
#if defined(__i386__)
// Hosts may call with a stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("ssse3"))) void
GatherGroups(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, const uint8_t* src,
             uint8_t* dst) {
    const int32_t groupCount = shuffle->groups;
    int32_t g = 0;
    for (size_t block = 0; g < groupCount; ++block) {
        const uint8_t* s = src + block * plan->blockAdvance;
        uint8_t* d = dst + block * (static_cast<size_t>(kScaleBlock) * 3);
        const int32_t kEnd = groupCount - g < kScaleGroups ? groupCount - g : kScaleGroups;
        for (int32_t k = 0; k < kEnd; ++k) {
            const uint8_t* p = s + plan->offset[static_cast<size_t>(kScaleGroup) * k];
            __m128i v = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle->mask[0][k])));
            if (kPair) {
                const uint8_t* q = s + plan->offset[kScaleGroup * k + 2];
                const __m128i w = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle->mask[1][k])));
                v = _mm_or_si128(v, w);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12 * static_cast<size_t>(k)), v);
        }
        g += kEnd;
    }
}

#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("ssse3"))) void
WindowChunks(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows, const uint8_t* src,
             uint8_t* dst) {
    const int32_t chunkCount = windows->chunks;
    int32_t q = 0;
    for (size_t block = 0; q < chunkCount; ++block) {
        const uint8_t* s = src + block * plan->blockAdvance;
        uint8_t* d = dst + block * (static_cast<size_t>(kScaleBlock) * 3);
        const int32_t kEnd = chunkCount - q < kScaleChunks ? chunkCount - q : kScaleChunks;
        for (int32_t k = 0; k < kEnd; ++k) {
            const uint8_t* p = s + windows->window[k];
            const __m128i lo = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows->maskLo[k])));
            const __m128i hi = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows->maskHi[k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * static_cast<size_t>(k)),
                             _mm_or_si128(lo, hi));
        }
        q += kEnd;
    }
}

}  // namespace

void ScaleRowWindowsSsse3(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                          const uint8_t* src, uint8_t* dst) {
    NoteCpuUse(kCpuSsse3);
    WindowChunks(plan, windows, src, dst);
    // The portable kernel rewrites the pixel the last chunk ended inside.
    ScaleRowPortable(plan, src, dst, windows->chunks * 16 / 3);
}

void ScaleRowSsse3(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, const uint8_t* src,
                   uint8_t* dst) {
    NoteCpuUse(kCpuSsse3);
    if (shuffle->pairLoads) {
        GatherGroups<true>(plan, shuffle, src, dst);
    } else {
        GatherGroups<false>(plan, shuffle, src, dst);
    }
    ScaleRowPortable(plan, src, dst, shuffle->groups * kScaleGroup);
}

}  // namespace qv

#endif  // QV_HAS_SSSE3
