// The scaler's kernel sets in the 32-bit Windows build, under Wine: the same
// renderer library that Quorvandine.krm links, each kernel set selected
// through the CPU mask (down to none) and compared byte for byte with the
// plain loops on the shared table of cases and the random sweep; the row
// copies under each mask likewise against memcpy. The Windows calling
// conventions and 4-byte stack alignment of a 32-bit host are what the
// native tests cannot show. Exit code 0 or 1.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/cpu.h"
#include "render/scale_rect_kernels.h"
#include "tests/scaler/scale_cases.h"
#include "tests/win/support/host_checks.h"

namespace {

void Expect(CheckCount* checks, const std::string& fault) {
    if (!checks->Count(fault.empty())) std::printf("FAIL %s\n", fault.c_str());
}

}  // namespace

int main() {
    const uint32_t cpu = qv::CpuFlags();
    std::printf("CPU flags 0x%x (SSE2 %d, SSSE3 %d, AVX2 %d)\n", static_cast<unsigned>(cpu),
                (cpu & qv::kCpuSse2) != 0, (cpu & qv::kCpuSsse3) != 0, (cpu & qv::kCpuAvx2) != 0);
    CheckCount checks;
    for (size_t s = 0; s < kKernelSetCount; ++s) {
        uint32_t seed = 1;
        for (size_t i = 0; i < kScaleCaseCount; ++i) {
            Expect(&checks, CheckScaleCase(kScaleCases[i], kKernelSets[s], seed++));
        }
    }
    for (uint32_t mask : {0u, uint32_t{qv::kCpuSse2}, uint32_t{qv::kCpuSse2 | qv::kCpuSsse3},
                          uint32_t{qv::kCpuAll}}) {
        Expect(&checks, CheckRowCopies(mask));
    }
    const std::vector<ScaleCase> sweep = RandomScaleCases(400);
    for (size_t i = 0; i < sweep.size(); ++i) {
        for (size_t s = 0; s < kKernelSetCount; ++s) {
            Expect(&checks,
                   CheckScaleCase(sweep[i], kKernelSets[s], static_cast<uint32_t>(i) + 1000u));
        }
    }
    // The record of kernels run is not simply silent: with every feature,
    // a shrink by two runs the widest set this CPU has.
    uint32_t widest = 0;
    if ((cpu & qv::kCpuSsse3) != 0) widest = qv::kCpuSsse3;
    if ((cpu & qv::kCpuAvx2) != 0) widest = qv::kCpuAvx2;
    if (widest != 0) {
        std::vector<uint8_t> src(1920 * 3 * 4), dst(src.size());
        qv::ResetCpuFlagsUsed();
        qv::ScaleRectWith(qv::kScaleAllVariants, 3, src.data(), 1920, 4, dst.data(), 960, 2,
                          1920 * 3);
        if (!checks.Count((qv::CpuFlagsUsed() & widest) != 0)) {
            std::printf("FAIL the kernels of flag 0x%x never noted their use\n",
                        static_cast<unsigned>(widest));
        }
    }
    return checks.Finish();
}
