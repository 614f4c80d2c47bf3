// SSSE3 gather of 3-byte pixels: one or two unaligned 16-byte loads per
// four destination pixels, pshufb to pick the pixels' bytes, one 16-byte
// store of which 12 bytes are the group's and 4 are rewritten by the next
// group. Only groups whose loads stay inside the source row's pixels and
// whose store stays inside the destination row run here; the rest of the
// row is left to the portable kernel.
#include <cstring>

#include "render/scale_rect_kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#define QV_HAVE_X86 1
#else
#define QV_HAVE_X86 0
#endif

namespace {

const uint8_t kZero = 0x80;  // pshufb control byte that yields 0

// Groups g >= 0 of `size` pixels whose last 16-byte load (at column
// size * g + lead) and whose store of `store` bytes stay inside the rows.
int32_t GroupsInside(const ScaleColumnPlan* plan, uint32_t step, int32_t size, int32_t lead,
                     size_t store) {
    if (plan->srcRowBytes < 16 || plan->dstRowBytes < store) return 0;
    // A load at column c is inside when index(c) <= maxIndex.
    const uint64_t maxIndex = (plan->srcRowBytes - 16) / 3;
    uint64_t columns = static_cast<uint64_t>(plan->nDstWidth);
    if (step != 0) {
        const uint64_t limit = ((maxIndex + 1) * 256u + step - 1) / step;
        if (limit < columns) columns = limit;
    }
    const int64_t loadGroups =
        static_cast<int64_t>(columns) - 1 - lead < 0
            ? 0
            : (static_cast<int64_t>(columns) - 1 - lead) / size + 1;
    const int64_t storeGroups =
        static_cast<int64_t>((plan->dstRowBytes - store) / (3 * static_cast<size_t>(size)) + 1);
    return static_cast<int32_t>(loadGroups < storeGroups ? loadGroups : storeGroups);
}

}  // namespace

extern "C" int ScaleHaveSsse3(void) {
#if QV_HAVE_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? 1 : 0;
#else
    return 0;
#endif
}

extern "C" int ScaleHaveAvx2(void) {
#if QV_HAVE_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 1 : 0;
#else
    return 0;
#endif
}

extern "C" int ScalePlanShuffle(const ScaleColumnPlan* plan, uint32_t step,
                                ScaleShufflePlan* shuffle) {
    // Offsets relative to a group's first pixel repeat in every block, and
    // blocks hold whole groups, so 64 groups describe the row.
    size_t spanOne = 0;
    size_t spanPair = 0;
    for (int k = 0; k < QV_SCALE_GROUPS; ++k) {
        const size_t* off = plan->offset + static_cast<size_t>(QV_SCALE_GROUP) * k;
        const size_t one = off[3] + 3 - off[0];
        const size_t pairA = off[1] + 3 - off[0];
        const size_t pairB = off[3] + 3 - off[2];
        if (one > spanOne) spanOne = one;
        if (pairA > spanPair) spanPair = pairA;
        if (pairB > spanPair) spanPair = pairB;
    }
    if (spanOne <= 16) {
        shuffle->pairLoads = 0;
    } else if (spanPair <= 16) {
        shuffle->pairLoads = 1;
    } else {
        return 0;
    }
    for (int k = 0; k < QV_SCALE_GROUPS; ++k) {
        const size_t* off = plan->offset + static_cast<size_t>(QV_SCALE_GROUP) * k;
        uint8_t* m0 = shuffle->mask[0][k];
        uint8_t* m1 = shuffle->mask[1][k];
        std::memset(m0, kZero, 16);
        std::memset(m1, kZero, 16);
        for (int i = 0; i < QV_SCALE_GROUP; ++i) {
            const bool second = shuffle->pairLoads && i >= 2;
            const size_t from = second ? off[i] - off[2] : off[i] - off[0];
            uint8_t* m = second ? m1 : m0;
            for (int b = 0; b < 3; ++b) m[3 * i + b] = static_cast<uint8_t>(from + b);
        }
    }
    // The last load of a group starts at its pixel 2 (pair loads) or 0; an
    // 8-pixel group is two 4-pixel groups side by side.
    const int32_t lead = shuffle->pairLoads ? 2 : 0;
    shuffle->nGroups = GroupsInside(plan, step, 4, lead, 16);
    shuffle->nGroups8 = GroupsInside(plan, step, 8, 4 + lead, 32);
    return 1;
}

#if QV_HAVE_X86

namespace {

template <bool kPair>
#if defined(__i386__)
// Hosts may call with a stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("ssse3"))) void
GatherGroups(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, const uint8_t* src,
             uint8_t* dst) {
    const int32_t nGroups = shuffle->nGroups;
    int32_t g = 0;
    for (size_t block = 0; g < nGroups; ++block) {
        const uint8_t* s = src + block * plan->blockAdvance;
        uint8_t* d = dst + block * (static_cast<size_t>(QV_SCALE_BLOCK) * 3);
        const int32_t kEnd = nGroups - g < QV_SCALE_GROUPS ? nGroups - g : QV_SCALE_GROUPS;
        for (int32_t k = 0; k < kEnd; ++k) {
            const uint8_t* p = s + plan->offset[static_cast<size_t>(QV_SCALE_GROUP) * k];
            __m128i v = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle->mask[0][k])));
            if (kPair) {
                const uint8_t* q = s + plan->offset[QV_SCALE_GROUP * k + 2];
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
    const int32_t nChunks = windows->nChunks;
    int32_t q = 0;
    for (size_t block = 0; q < nChunks; ++block) {
        const uint8_t* s = src + block * plan->blockAdvance;
        uint8_t* d = dst + block * (static_cast<size_t>(QV_SCALE_BLOCK) * 3);
        const int32_t kEnd = nChunks - q < QV_SCALE_CHUNKS ? nChunks - q : QV_SCALE_CHUNKS;
        for (int32_t k = 0; k < kEnd; ++k) {
            const uint8_t* p = s + windows->window[k];
            const __m128i lo = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows->maskLo[k])));
            const __m128i hi = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows->maskHi[k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * static_cast<size_t>(k)), _mm_or_si128(lo, hi));
        }
        q += kEnd;
    }
}

}  // namespace

extern "C" void ScaleRowWindowsSsse3(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                                     const uint8_t* src, uint8_t* dst) {
    WindowChunks(plan, windows, src, dst);
    // The portable kernel rewrites the pixel the last chunk ended inside.
    ScaleRowPortable(plan, src, dst, windows->nChunks * 16 / 3);
}

extern "C" void ScaleRowSsse3(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle,
                              const uint8_t* src, uint8_t* dst) {
    if (shuffle->pairLoads) {
        GatherGroups<true>(plan, shuffle, src, dst);
    } else {
        GatherGroups<false>(plan, shuffle, src, dst);
    }
    ScaleRowPortable(plan, src, dst, shuffle->nGroups * QV_SCALE_GROUP);
}

#else

extern "C" void ScaleRowWindowsSsse3(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                                     const uint8_t* src, uint8_t* dst) {
    (void)windows;
    ScaleRowPortable(plan, src, dst, 0);
}

extern "C" void ScaleRowSsse3(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle,
                              const uint8_t* src, uint8_t* dst) {
    (void)shuffle;
    ScaleRowPortable(plan, src, dst, 0);
}

#endif
