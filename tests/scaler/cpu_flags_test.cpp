// The CPU-feature probe against an independent account of the CPU: the
// flags the emulated CPU of a qemu run is known to have (QV_EXPECT_CPU_FLAGS,
// set by the qemu tests), else the kernel's /proc/cpuinfo. And the mask:
// it narrows the flags and gives them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "render/cpu.h"

namespace {

// The flags named in a whitespace-separated list ("sse2 ssse3 avx2").
uint32_t FlagsNamed(const std::string& list) {
    std::istringstream words(list);
    uint32_t flags = 0;
    for (std::string w; words >> w;) {
        if (w == "sse2") flags |= qv::kCpuSse2;
        if (w == "ssse3") flags |= qv::kCpuSsse3;
        if (w == "avx2") flags |= qv::kCpuAvx2;
    }
    return flags;
}

TEST(CpuFlags, MatchWhatTheCpuHas) {
    uint32_t expected = 0;
    if (const char* named = std::getenv("QV_EXPECT_CPU_FLAGS")) {
        expected = FlagsNamed(named);
    } else {
        // Linux lists avx2 only where it also saves the YMM state.
        std::ifstream cpuinfo("/proc/cpuinfo");
        std::string line;
        while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
        }
        if (line.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags line";
        expected = FlagsNamed(line.substr(line.find(':') + 1));
    }
    EXPECT_EQ(qv::CpuFlags(), expected);
}

TEST(CpuFlags, MaskNarrowsAndRestores) {
    const uint32_t all = qv::CpuFlags();
    EXPECT_EQ(qv::MaskCpuFlags(0), 0u);
    EXPECT_EQ(qv::CpuFlags(), 0u);
    EXPECT_EQ(qv::MaskCpuFlags(qv::kCpuSse2 | qv::kCpuSsse3), all & (qv::kCpuSse2 | qv::kCpuSsse3));
    EXPECT_EQ(qv::MaskCpuFlags(qv::kCpuAll), all);
}

}  // namespace
