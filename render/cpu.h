// The CPU features the renderer's kernels use, probed once per process.
//
// Every dispatch reads CpuFlags() and runs a kernel only when the flags name
// every instruction set it needs; without a flag the portable code runs.
// Tests narrow the flags with MaskCpuFlags, so that each kernel set (down to
// none) can be compared with the plain loops on one machine.
#ifndef QUORVANDINE_RENDER_CPU_H
#define QUORVANDINE_RENDER_CPU_H

#include <atomic>
#include <cstdint>

// Where the compiler targets x86, the kernels of each instruction set are
// compiled (each function with its own target attribute) and chosen at run
// time; elsewhere they do not exist and CpuFlags() is 0.
#if defined(__i386__) || defined(__x86_64__)
#define QV_HAS_SSE2 1
#define QV_HAS_SSSE3 1
#define QV_HAS_AVX2 1
#else
#define QV_HAS_SSE2 0
#define QV_HAS_SSSE3 0
#define QV_HAS_AVX2 0
#endif

namespace qv {

enum CpuFlag : uint32_t {
    kCpuSse2 = 0x1u,
    kCpuSsse3 = 0x2u,
    kCpuAvx2 = 0x4u,  // only where the OS also saves the YMM registers
    kCpuAll = kCpuSse2 | kCpuSsse3 | kCpuAvx2,
};

// The features of this CPU, probed on the first call and kept, less any
// masked off by MaskCpuFlags. Thread-safe; cheap after the first call.
uint32_t CpuFlags();

// Test-only: from now on CpuFlags() reports only the features in `enabled`
// (kCpuAll gives back all of them). Returns the flags then in effect.
uint32_t MaskCpuFlags(uint32_t enabled);

// Test-only record of which instruction sets the kernels really ran: every
// SIMD kernel notes its set on entry (a load and a test once the bit is set,
// so threads never write to the record in steady state).
extern std::atomic<uint32_t> g_cpuFlagsUsed;

inline void NoteCpuUse(uint32_t flags) {
    if ((g_cpuFlagsUsed.load(std::memory_order_relaxed) & flags) != flags) {
        g_cpuFlagsUsed.fetch_or(flags, std::memory_order_relaxed);
    }
}

// The sets noted since the last ResetCpuFlagsUsed().
uint32_t CpuFlagsUsed();
void ResetCpuFlagsUsed();

}  // namespace qv

#endif  // QUORVANDINE_RENDER_CPU_H
