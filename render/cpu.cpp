#include "render/cpu.h"

#if QV_HAS_SSE2
#include <cpuid.h>
#endif

namespace qv {

std::atomic<uint32_t> g_cpuFlagsUsed{0};

namespace {

std::atomic<uint32_t> g_enabled{kCpuAll};

#if QV_HAS_SSE2

// The extended state the OS saves on a context switch (XCR0).
uint64_t ReadXcr0() {
    uint32_t lo = 0;
    uint32_t hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

uint32_t ProbeCpuid() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
    uint32_t flags = 0;
    if (edx & (1u << 26)) flags |= kCpuSse2;
    if (ecx & (1u << 9)) flags |= kCpuSsse3;
    // AVX2 needs the instructions (leaf 7) and an OS that saves the XMM and
    // YMM state (OSXSAVE, then XCR0 bits 1 and 2).
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (osxsave && avx && (ReadXcr0() & 0x6u) == 0x6u &&
        __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & (1u << 5)) != 0) {
        flags |= kCpuAvx2;
    }
    return flags;
}

#else

uint32_t ProbeCpuid() { return 0; }

#endif

// The probe's flags, or kUnprobed (never a set of flags) before the first
// probe. Threads that race to the first call each probe and store the same
// value: no lock and no guarded static, which in the Windows DLL would bring
// the C++ run-time's locks and exceptions with them.
constexpr uint32_t kUnprobed = 0xFFFFFFFFu;
std::atomic<uint32_t> g_probed{kUnprobed};

uint32_t ProbedOnce() {
    uint32_t flags = g_probed.load(std::memory_order_relaxed);
    if (flags == kUnprobed) {
        flags = ProbeCpuid();
        g_probed.store(flags, std::memory_order_relaxed);
    }
    return flags;
}

}  // namespace

uint32_t CpuFlags() { return ProbedOnce() & g_enabled.load(std::memory_order_relaxed); }

uint32_t MaskCpuFlags(uint32_t enabled) {
    g_enabled.store(enabled & kCpuAll, std::memory_order_relaxed);
    return CpuFlags();
}

uint32_t CpuFlagsUsed() { return g_cpuFlagsUsed.load(std::memory_order_relaxed); }

void ResetCpuFlagsUsed() { g_cpuFlagsUsed.store(0, std::memory_order_relaxed); }

}  // namespace qv
