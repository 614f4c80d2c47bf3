#include "render/row_copy.h"

#include <cstring>

#if QV_HAS_SSE2
#include <immintrin.h>
#endif

namespace qv {

namespace {

// Fewer than 32 bytes, without a call into the C library (whose small
// copies are slow on some hosts): fixed-size pieces the compiler turns into
// plain moves.
inline void CopySmall(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n & 16) {
        std::memcpy(dst, src, 16);
        dst += 16;
        src += 16;
    }
    if (n & 8) {
        std::memcpy(dst, src, 8);
        dst += 8;
        src += 8;
    }
    if (n & 4) {
        std::memcpy(dst, src, 4);
        dst += 4;
        src += 4;
    }
    if (n & 2) {
        std::memcpy(dst, src, 2);
        dst += 2;
        src += 2;
    }
    if (n & 1) *dst = *src;
}

#if QV_HAS_AVX2

// n >= 32 bytes in 32-byte loads and stores.
#if defined(__i386__)
// Hosts may call with a stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("avx2"))) void
CopyRowAvx2(uint8_t* dst, const uint8_t* src, size_t n) {
    NoteCpuUse(kCpuAvx2);
    size_t i = 0;
    // Two loads, then two stores: longer batches measured slower on
    // misaligned rows.
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
    }
    for (; i + 32 <= n; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    }
    if (i < n) {
        // The last 32 bytes, overlapping what is already copied.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + n - 32)));
    }
}

#endif  // QV_HAS_AVX2

#if QV_HAS_SSSE3

// chunkCount 16-byte chunks to an aligned destination from a source kShift
// bytes past the aligned `blocks`: aligned loads, each chunk joined from two
// neighbouring blocks, so that no load splits a cache line. Reads blocks
// 0 .. chunkCount.
template <int kShift>
__attribute__((target("ssse3"))) void StreamJoined(uint8_t* dst, const uint8_t* blocks,
                                                   size_t chunkCount) {
    __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(blocks));
    for (size_t c = 0; c < chunkCount; ++c) {
        const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(blocks + 16 * (c + 1)));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16 * c), _mm_alignr_epi8(hi, lo, kShift));
        lo = hi;
    }
}

void StreamJoinedBy(size_t shift, uint8_t* dst, const uint8_t* blocks, size_t chunkCount) {
    NoteCpuUse(kCpuSsse3);
    switch (shift) {
        case 1:
            StreamJoined<1>(dst, blocks, chunkCount);
            break;
        case 2:
            StreamJoined<2>(dst, blocks, chunkCount);
            break;
        case 3:
            StreamJoined<3>(dst, blocks, chunkCount);
            break;
        case 4:
            StreamJoined<4>(dst, blocks, chunkCount);
            break;
        case 5:
            StreamJoined<5>(dst, blocks, chunkCount);
            break;
        case 6:
            StreamJoined<6>(dst, blocks, chunkCount);
            break;
        case 7:
            StreamJoined<7>(dst, blocks, chunkCount);
            break;
        case 8:
            StreamJoined<8>(dst, blocks, chunkCount);
            break;
        case 9:
            StreamJoined<9>(dst, blocks, chunkCount);
            break;
        case 10:
            StreamJoined<10>(dst, blocks, chunkCount);
            break;
        case 11:
            StreamJoined<11>(dst, blocks, chunkCount);
            break;
        case 12:
            StreamJoined<12>(dst, blocks, chunkCount);
            break;
        case 13:
            StreamJoined<13>(dst, blocks, chunkCount);
            break;
        case 14:
            StreamJoined<14>(dst, blocks, chunkCount);
            break;
        default:
            StreamJoined<15>(dst, blocks, chunkCount);
            break;
    }
}

#endif  // QV_HAS_SSSE3

#if QV_HAS_SSE2

#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("sse2"))) void
StreamCopySse2(uint8_t* dst, const uint8_t* src, size_t n, uint32_t cpu) {
    NoteCpuUse(kCpuSse2);
    const size_t head = (16u - (reinterpret_cast<uintptr_t>(dst) & 15u)) & 15u;
    if (n < head + 16) {  // fewer than 31 bytes
        CopySmall(dst, src, n);
        return;
    }
    CopySmall(dst, src, head);
    size_t i = head;
    const size_t shift = reinterpret_cast<uintptr_t>(src + i) & 15u;
#if QV_HAS_SSSE3
    if (shift != 0 && (cpu & kCpuSsse3) != 0) {
        // A source misaligned to the destination: unaligned loads would
        // split a cache line every 64 bytes, which costs the streamed copy
        // its lead. Join aligned blocks instead, as long as both blocks of a
        // chunk lie inside the source (the first chunk's lower block may
        // start before it).
        if (i < shift) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
            i += 16;
        }
        // Block b starts at src + i - shift + 16 b; chunk c reads blocks c and
        // c + 1, and block c + 1 must end within the n bytes.
        const size_t blocksInside = (n - (i - shift)) / 16;
        if (blocksInside >= 2) {
            const size_t chunkCount = blocksInside - 1;
            StreamJoinedBy(shift, dst + i, src + i - shift, chunkCount);
            i += 16 * chunkCount;
        }
    }
#else
    (void)shift;
    (void)cpu;
#endif
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    for (; i + 16 <= n; i += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    }
    CopySmall(dst + i, src + i, n - i);
}

#endif  // QV_HAS_SSE2

}  // namespace

void CopyRow(uint8_t* dst, const uint8_t* src, size_t n, uint32_t cpu) {
    if (n < 32) {
        CopySmall(dst, src, n);
        return;
    }
#if QV_HAS_AVX2
#if defined(_WIN32)
    // The C runtime the DLL links copies rows slower than the loop at any
    // alignment (measured 8% on whole rows, up to 40% on short strips).
    const bool wide = true;
#else
    // glibc copies rows aligned alike as fast, short ones faster.
    const bool wide =
        ((reinterpret_cast<uintptr_t>(dst) ^ reinterpret_cast<uintptr_t>(src)) & 31u) != 0;
#endif
    if (wide && (cpu & kCpuAvx2) != 0) {
        CopyRowAvx2(dst, src, n);
        return;
    }
#else
    (void)cpu;
#endif
    std::memcpy(dst, src, n);
}

void StreamCopy(uint8_t* dst, const uint8_t* src, size_t n, uint32_t cpu) {
#if QV_HAS_SSE2
    if (StreamHaveStores(cpu)) {
        StreamCopySse2(dst, src, n, cpu);
        return;
    }
#else
    (void)cpu;
#endif
    std::memcpy(dst, src, n);
}

#if QV_HAS_SSE2
__attribute__((target("sse2"))) void StreamFence() { _mm_sfence(); }
#else
void StreamFence() {}
#endif

}  // namespace qv
