// AVX2 gather of 3-byte pixels, eight destination pixels per step: each
// 128-bit lane does what the SSSE3 kernel does for four pixels (one or two
// 16-byte loads, pshufb), vpermd packs the two lanes' 12 bytes together and
// one 32-byte store writes them; its last 8 bytes are rewritten by the next
// step. Only groups whose loads stay inside the source row's pixels and
// whose store stays inside the destination row run here; the portable
// kernel finishes the row.
#include "render/scale_rect_kernels.h"

#if QV_HAS_AVX2
#include <immintrin.h>

namespace qv {

namespace {

// kRows destination rows at once (each from its own source row), loading
// the offsets and masks once for all of them.
template <bool kPair, int kRows>
#if defined(__i386__)
// Hosts may call with a stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("avx2"))) void
Gather8(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, const uint8_t* const* src,
        uint8_t* const* dst) {
    // The row pointers as locals: byte stores could alias the caller's arrays.
    const uint8_t* rowSrc[kRows];
    uint8_t* rowDst[kRows];
    for (int r = 0; r < kRows; ++r) {
        rowSrc[r] = src[r];
        rowDst[r] = dst[r];
    }
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const int32_t groupCount = shuffle->groups8;
    const int32_t perBlock = kScaleGroups / 2;
    int32_t g = 0;
    for (size_t block = 0; g < groupCount; ++block) {
        const size_t sBlock = block * plan->blockAdvance;
        const size_t dBlock = block * (static_cast<size_t>(kScaleBlock) * 3);
        const int32_t kEnd = groupCount - g < perBlock ? groupCount - g : perBlock;
        for (int32_t k = 0; k < kEnd; ++k) {
            const size_t* off = plan->offset + 8 * static_cast<size_t>(k);
            const size_t o0 = sBlock + off[0];
            const size_t o4 = sBlock + off[4];
            const size_t o2 = sBlock + off[2];
            const size_t o6 = sBlock + off[6];
            const __m256i m0 = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(shuffle->mask[0][2 * static_cast<size_t>(k)]));
            const __m256i m1 = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(shuffle->mask[1][2 * static_cast<size_t>(k)]));
#pragma GCC unroll 4
            for (int r = 0; r < kRows; ++r) {
                const uint8_t* s = rowSrc[r];
                __m256i a = _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o0)));
                a = _mm256_inserti128_si256(
                    a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o4)), 1);
                __m256i v = _mm256_shuffle_epi8(a, m0);
                if (kPair) {
                    __m256i b = _mm256_castsi128_si256(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o2)));
                    b = _mm256_inserti128_si256(
                        b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o6)), 1);
                    v = _mm256_or_si256(v, _mm256_shuffle_epi8(b, m1));
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(rowDst[r] + dBlock + 24 * k),
                                    _mm256_permutevar8x32_epi32(v, pack));
            }
        }
        g += kEnd;
    }
}

template <int kRows>
void GatherRows(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle,
                const uint8_t* const* src, uint8_t* const* dst) {
    if (shuffle->pairLoads) {
        Gather8<true, kRows>(plan, shuffle, src, dst);
    } else {
        Gather8<false, kRows>(plan, shuffle, src, dst);
    }
    for (int r = 0; r < kRows; ++r) {
        ScaleRowPortable(plan, src[r], dst[r], shuffle->groups8 * 8);
    }
}

#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("avx2"))) void
GatherWide(const ScaleColumnPlan* plan, int32_t groupCount, const uint8_t* src, uint8_t* dst) {
    // Bytes 0..2 of every dword, packed per lane, then the lanes together.
    const __m256i squeeze =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const int32_t perBlock = kScaleBlock / 8;
    int32_t g = 0;
    for (size_t block = 0; g < groupCount; ++block) {
        // The gather takes an int pointer: give it the 4-byte aligned address
        // at or below the block's first pixel and add the difference to every
        // index, so no misaligned int pointer is ever formed.
        const uintptr_t first = reinterpret_cast<uintptr_t>(src + block * plan->blockAdvance);
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the aligned address may lie before the row.
        const int* s = reinterpret_cast<const int*>(first & ~static_cast<uintptr_t>(3));
        const __m256i skew = _mm256_set1_epi32(static_cast<int>(first & 3u));
        uint8_t* d = dst + block * (static_cast<size_t>(kScaleBlock) * 3);
        const int32_t kEnd = groupCount - g < perBlock ? groupCount - g : perBlock;
        for (int32_t k = 0; k < kEnd; ++k) {
            const __m256i index = _mm256_add_epi32(
                _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(plan->offset32 + 8 * static_cast<size_t>(k))),
                skew);
            const __m256i v = _mm256_i32gather_epi32(s, index, 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 24 * static_cast<size_t>(k)),
                                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, squeeze), pack));
        }
        g += kEnd;
    }
}

// How far ahead of the window the source row is prefetched: the rows come
// from the last level cache or memory, and with four rows in flight the
// hardware prefetchers fall behind.
const size_t kPrefetchAhead = 384;

// The pair's two 32-byte windows as the first halves of both and the
// second halves of both.
template <bool kOverlap>
__attribute__((target("avx2"), always_inline)) inline void LoadPair(const uint8_t* p,
                                                                    const uint8_t* q, __m256i* lo,
                                                                    __m256i* hi) {
    if (kOverlap) {
        // The odd window starts 16 bytes after the even one: two 32-byte
        // loads 16 bytes apart are the two halves already.
        (void)q;
        *lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        *hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
    } else {
        // Each 16-byte half loaded straight into its lane: an insert from
        // memory is a load and a simple operation, where a lane swap would
        // take the shuffle unit that the two pshufb need.
        *lo = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
        *hi = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)), 1);
    }
}

// One pair of chunks: 32 destination bytes from the two windows.
template <bool kOverlap, bool kStream>
__attribute__((target("avx2"), always_inline)) inline void OnePair(const uint8_t* p,
                                                                   const uint8_t* q, __m256i mLo,
                                                                   __m256i mHi, uint8_t* to) {
    __m256i lo;
    __m256i hi;
    LoadPair<kOverlap>(p, q, &lo, &hi);
    const __m256i v = _mm256_or_si256(_mm256_shuffle_epi8(lo, mLo), _mm256_shuffle_epi8(hi, mHi));
    if (kStream) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to), v);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    }
}

// kRows destination rows at once (each from its own source row), so that
// the windows and masks are loaded once for all of them.
template <bool kOverlap, bool kStream, int kRows>
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("avx2"))) void
WindowPairs(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows, int32_t pairCount,
            const uint8_t* const* src, uint8_t* const* dst) {
    // The row pointers as locals: byte stores could alias the caller's arrays.
    const uint8_t* s[kRows];
    uint8_t* d[kRows];
    for (int r = 0; r < kRows; ++r) {
        s[r] = src[r];
        d[r] = dst[r] + windows->phase;
    }
    const int32_t perBlock = kScaleChunks / 2;
    int32_t g = 0;
    for (size_t block = 0; g < pairCount; ++block) {
        const size_t sBlock = block * plan->blockAdvance;
        const size_t dBlock = block * (static_cast<size_t>(kScaleBlock) * 3);
        const int32_t kEnd = pairCount - g < perBlock ? pairCount - g : perBlock;
        // Two pairs at a time, one prefetch per row for both.
        int32_t k = 0;
        for (; k + 1 < kEnd; k += 2) {
            const size_t i = 2 * static_cast<size_t>(k);
            const size_t wp0 = sBlock + windows->window[i];
            const size_t wq0 = kOverlap ? wp0 : sBlock + windows->window[i + 1];
            const size_t wp1 = sBlock + windows->window[i + 2];
            const size_t wq1 = kOverlap ? wp1 : sBlock + windows->window[i + 3];
            const __m256i mLo0 =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(windows->maskLo[i]));
            const __m256i mHi0 =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(windows->maskHi[i]));
            const __m256i mLo1 =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(windows->maskLo[i + 2]));
            const __m256i mHi1 =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(windows->maskHi[i + 2]));
            const size_t at = dBlock + 32 * static_cast<size_t>(k);
#pragma GCC unroll 4
            for (int r = 0; r < kRows; ++r) {
                // An address, not a pointer into the row: it may lie past its end.
                const uintptr_t ahead = reinterpret_cast<uintptr_t>(s[r]) + wp0 + kPrefetchAhead;
                // NOLINTNEXTLINE(performance-no-int-to-ptr): a hint, never dereferenced.
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                OnePair<kOverlap, kStream>(s[r] + wp0, s[r] + wq0, mLo0, mHi0, d[r] + at);
                OnePair<kOverlap, kStream>(s[r] + wp1, s[r] + wq1, mLo1, mHi1, d[r] + at + 32);
            }
        }
        if (k < kEnd) {
            const size_t i = 2 * static_cast<size_t>(k);
            const size_t wp = sBlock + windows->window[i];
            const size_t wq = kOverlap ? wp : sBlock + windows->window[i + 1];
            const __m256i mLo =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(windows->maskLo[i]));
            const __m256i mHi =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(windows->maskHi[i]));
            const size_t at = dBlock + 32 * static_cast<size_t>(k);
            for (int r = 0; r < kRows; ++r) {
                OnePair<kOverlap, kStream>(s[r] + wp, s[r] + wq, mLo, mHi, d[r] + at);
            }
        }
        g += kEnd;
    }
}

template <int kRows>
void WindowRows(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                const uint8_t* const* src, uint8_t* const* dst) {
    const int32_t pairCount = windows->chunks / 2;
    const uint32_t phase = windows->phase;
    if (phase != 0) {
        for (int r = 0; r < kRows; ++r) {
            ScaleRowHead(plan, src[r], dst[r], static_cast<int32_t>((phase + 2) / 3));
        }
    }
    if (windows->overlap) {
        if (windows->stream) {
            WindowPairs<true, true, kRows>(plan, windows, pairCount, src, dst);
        } else {
            WindowPairs<true, false, kRows>(plan, windows, pairCount, src, dst);
        }
    } else if (windows->stream) {
        WindowPairs<false, true, kRows>(plan, windows, pairCount, src, dst);
    } else {
        WindowPairs<false, false, kRows>(plan, windows, pairCount, src, dst);
    }
    // The portable kernel rewrites the pixel the last chunk ended inside.
    const int32_t tail = static_cast<int32_t>((phase + static_cast<uint32_t>(pairCount) * 32) / 3);
    for (int r = 0; r < kRows; ++r) ScaleRowPortable(plan, src[r], dst[r], tail);
}

}  // namespace

void ScaleRowsWindowsAvx2(const ScaleColumnPlan* plan, const ScaleWindowPlan* windows,
                          int32_t rowCount, const uint8_t* const* src, uint8_t* const* dst) {
    NoteCpuUse(kCpuAvx2);
    WithRowCount(rowCount, [&](auto rows) { WindowRows<rows.value>(plan, windows, src, dst); });
}

void ScaleRowGatherAvx2(const ScaleColumnPlan* plan, int32_t groups, const uint8_t* src,
                        uint8_t* dst) {
    NoteCpuUse(kCpuAvx2);
    GatherWide(plan, groups, src, dst);
    ScaleRowPortable(plan, src, dst, groups * 8);
}

void ScaleRowsAvx2(const ScaleColumnPlan* plan, const ScaleShufflePlan* shuffle, int32_t rowCount,
                   const uint8_t* const* src, uint8_t* const* dst) {
    NoteCpuUse(kCpuAvx2);
    WithRowCount(rowCount, [&](auto rows) { GatherRows<rows.value>(plan, shuffle, src, dst); });
}

}  // namespace qv

#endif  // QV_HAS_AVX2
