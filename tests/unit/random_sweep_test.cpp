// A seeded sweep of small requests against the reference model: odd widths,
// regions anywhere in the frame, every kind of progress, both directions
// (and neither, and both), stray bits, and now and then a bad region. Every
// byte of the output frame must match.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/unit/frame_rig.h"

namespace {

uint32_t ProgressBits(std::mt19937& rng) {
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    switch (rng() % 14) {
        case 0: return kP0;
        case 1: return kPNeg0;
        case 2: return 0x7F800000u | (rng() & 0x807FFFFFu) | 1u;   // some NaN
        case 3: return kP1;
        case 4: return kPBelow1;
        case 5: return 1u + rng() % 0x00800000u;                    // subnormal
        case 6: return 1u + rng() % 0x3F7FFFFFu;                    // any value in (0, 1)
        case 7: return 0x80000000u | (rng() % 0x7F800001u);         // any negative
        case 8: return kPNegInf;
        case 9: return 0x3F800001u + rng() % (0x7F800000u - 0x3F800001u);  // above 1
        case 10: return kPPosInf;
        default: return bits(unit(rng));                            // evenly in [0, 1)
    }
}

uint32_t Flags(std::mt19937& rng) {
    const uint32_t dirs[] = {EFF_DIR_GROW, EFF_DIR_SHRINK, EFF_DIR_GROW, EFF_DIR_SHRINK,
                             EFF_DIR_GROW | EFF_DIR_SHRINK, 0};
    uint32_t f = dirs[rng() % 6];
    if (rng() % 2) f |= rng() & ~EFF_DIR_MASK;
    return f;
}

FrameCase RandomCase(std::mt19937& rng) {
    FrameCase c;
    c.biWidth = static_cast<int32_t>(rng() % 41);
    c.nLeft = c.biWidth ? static_cast<int32_t>(rng() % static_cast<uint32_t>(c.biWidth + 1)) : 0;
    c.nWidth = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.biWidth - c.nLeft + 1));
    c.nTop = static_cast<int32_t>(rng() % 4);
    c.nHeight = static_cast<int32_t>(rng() % (rng() % 8 ? 14 : 70));
    if (rng() % 50 == 0) {   // now and then a larger frame, for larger scale factors
        c.biWidth = static_cast<int32_t>(rng() % 400);
        c.nLeft = static_cast<int32_t>(rng() % 8);
        c.nWidth = c.biWidth > c.nLeft ? c.biWidth - c.nLeft - static_cast<int32_t>(rng() % 2) : 0;
        c.nHeight = static_cast<int32_t>(rng() % 300);
    }
    c.progressBits = ProgressBits(rng);
    c.dwFlags = Flags(rng);
    c.dwStyle = rng() % 2 ? rng() & ~EFF_STYLE_DECOR : 0;
    c.dwMergeParam = rng();
    c.opaque = rng();
    c.hostData = rng() % 2 ? rng() : 0;
    switch (rng() % 40) {   // a request outside the limits
        case 0: c.nLeft = -1 - static_cast<int32_t>(rng() % 3); break;
        case 1: c.nTop = -1; break;
        case 2: c.nWidth = c.biWidth - c.nLeft + 1; break;
        case 3: c.nHeight = -static_cast<int32_t>(rng() % 5) - 1; break;
        default: break;
    }
    return c;
}

TEST(RandomSweep, EveryByteMatchesTheModel) {
    std::mt19937 rng(20261231);
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 5; ++i) {
        const FrameCase c = RandomCase(rng);
        const RigResult r = RunCase(c, static_cast<uint32_t>(i));
        const ::testing::AssertionResult ok = MatchesModel(r);
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "request " << i << ": biWidth " << c.biWidth << " region " << c.nLeft
                          << "," << c.nTop << " " << c.nWidth << "x" << c.nHeight << std::hex
                          << " progress 0x" << c.progressBits << " flags 0x" << c.dwFlags
                          << " style 0x" << c.dwStyle << ": " << ok.message();
        }
    }
}

}  // namespace
