// A seeded sweep of small requests against the reference model: odd widths,
// regions anywhere in the frame, every kind of progress, both directions
// (and neither, and both), stray bits, and now and then a bad region. Every
// byte of the output frame must match.
#include <gtest/gtest.h>

#include <random>

#include "tests/unit/frame_rig.h"

namespace {

TEST(RandomSweep, EveryByteMatchesTheModel) {
    std::mt19937 rng(20261231);
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 5; ++i) {
        const FrameCase c = RandomCase(rng, SweepSize{41, 14, 70});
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
