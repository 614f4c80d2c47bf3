#include "render/row_copy.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace {

bool HaveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace

extern "C"
#if defined(__i386__)
// Hosts may call with a stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("avx2"))) void
CopyRowAvx2(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n < 32) {
        std::memcpy(dst, src, n);
        return;
    }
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

extern "C" void CopyRow(uint8_t* dst, const uint8_t* src, size_t n) {
    static const bool avx2 = HaveAvx2();
#if defined(_WIN32)
    // The C runtime the DLL links copies rows slower than the loop at any
    // alignment (measured 8% on whole rows, up to 40% on short strips).
    const bool wide = true;
#else
    // glibc copies rows aligned alike as fast, short ones faster.
    const bool wide =
        ((reinterpret_cast<uintptr_t>(dst) ^ reinterpret_cast<uintptr_t>(src)) & 31u) != 0;
#endif
    if (avx2 && wide && n >= 32) {
        CopyRowAvx2(dst, src, n);
    } else {
        std::memcpy(dst, src, n);
    }
}

extern "C" int StreamHaveStores(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") ? 1 : 0;
}

extern "C"
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("sse2"))) void
StreamCopy(uint8_t* dst, const uint8_t* src, size_t n) {
    const size_t head = (16u - (reinterpret_cast<uintptr_t>(dst) & 15u)) & 15u;
    if (n < head + 16) {
        std::memcpy(dst, src, n);
        return;
    }
    std::memcpy(dst, src, head);
    size_t i = head;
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
    std::memcpy(dst + i, src + i, n - i);
}

extern "C" __attribute__((target("sse2"))) void StreamFence(void) { _mm_sfence(); }

#else

extern "C" void CopyRowAvx2(uint8_t* dst, const uint8_t* src, size_t n) {
    std::memcpy(dst, src, n);
}

extern "C" void CopyRow(uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }

extern "C" int StreamHaveStores(void) { return 0; }

extern "C" void StreamCopy(uint8_t* dst, const uint8_t* src, size_t n) {
    std::memcpy(dst, src, n);
}

extern "C" void StreamFence(void) {}

#endif
