// In-place frames natively: the decorated frames go through the recording
// host library, whose merge copies the composed frame into the output.
#include <gtest/gtest.h>

#include "platform/global_memory.h"
#include "tests/inplace/inplace_cases.h"
#include "tests/support/recording_krm32.h"

namespace {

class InplaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GmReset();
        Krm32Reset();
    }
    void TearDown() override { GmReset(); }
};

bool Decorated(const InplaceCase& c) { return c.dwStyle != 0 || c.dwMaskParam != 0; }
bool EndPoint(const InplaceCase& c) { return c.progressBits == 0 || c.progressBits == 0x3F800000u; }
// The clip scaled into the box.
bool OutOnInner(const InplaceCase& c) {
    if (c.alias == OUT_ON_AB) return true;
    return (c.alias == OUT_ON_B) == (c.dwFlags == EFF_DIR_GROW);
}
// The clip an end point copies.
bool OutOnCopiedClip(const InplaceCase& c) {
    if (c.alias == OUT_ON_AB) return true;
    return (c.progressBits == 0) == (c.alias == OUT_ON_A);
}

InplaceCase Case(InplaceAlias alias, int32_t shift, uint32_t dir, uint32_t progressBits,
                 uint32_t dwStyle = 0) {
    return InplaceCase{{37, 23, 3, 2, 29, 17}, alias, shift, dir, progressBits, dwStyle, 0};
}

TEST_F(InplaceTest, SameFrameAsSeparateBuffers) {
    for (const InplaceCase& c : InplaceCases()) {
        Krm32Reset();
        EXPECT_EQ(RunInplaceCase(krDLLApplyEffect, c), "") << DescribeInplaceCase(c);
        EXPECT_EQ(GmBlocksHeld(), 0) << DescribeInplaceCase(c);
        EXPECT_EQ(GmLocksHeld(), 0) << DescribeInplaceCase(c);
    }
}

// Copies of a region onto itself are skipped, so these frames need no
// scratch memory: a failing allocation does not matter to them.
TEST_F(InplaceTest, OutputThatIsTheCopiedClipTakesNoScratch) {
    for (const InplaceCase& c : InplaceCases()) {
        if (c.shift != 0 || Decorated(c)) continue;
        const bool copiedOnly = EndPoint(c) ? OutOnCopiedClip(c) : !OutOnInner(c);
        if (!copiedOnly) continue;
        GmReset();
        GmFailAllocAt(1);
        bool unchangedOutside = false;
        EXPECT_EQ(RunInplaceOnly(krDLLApplyEffect, c, &unchangedOutside), 1)
            << DescribeInplaceCase(c);
        EXPECT_EQ(GmEventCount(), 0) << DescribeInplaceCase(c);
        if (EndPoint(c)) {
            EXPECT_TRUE(unchangedOutside) << DescribeInplaceCase(c);
        }
    }
}

// Frames that must stage a clip first: when the copy cannot be had, the
// result is -1, the shared buffer is untouched and nothing is held.
TEST_F(InplaceTest, FailingScratchLeavesOutputUntouched) {
    for (const InplaceCase& c : StagingCases()) {
        for (int failLock = 0; failLock < 2; ++failLock) {
            GmReset();
            if (failLock) {
                GmFailLockAt(1);
            } else {
                GmFailAllocAt(1);
            }
            bool unchanged = false;
            EXPECT_EQ(RunInplaceOnly(krDLLApplyEffect, c, &unchanged), -1)
                << DescribeInplaceCase(c) << (failLock ? " (lock fails)" : " (alloc fails)");
            EXPECT_TRUE(unchanged) << DescribeInplaceCase(c);
            EXPECT_EQ(GmBlocksHeld(), 0) << DescribeInplaceCase(c);
            EXPECT_EQ(GmLocksHeld(), 0) << DescribeInplaceCase(c);
        }
    }
}

// Both clips are the shared memory, shifted a row against the output: two
// copies are made, and the second failing must give back the first.
TEST_F(InplaceTest, SecondStagingFailureReleasesTheFirst) {
    for (int k = 1; k <= 2; ++k) {
        GmReset();
        GmFailAllocAt(k);
        const InplaceCase c = Case(OUT_ON_AB, 112, EFF_DIR_GROW, 0x3F000000u);
        bool unchanged = false;
        EXPECT_EQ(RunInplaceOnly(krDLLApplyEffect, c, &unchanged), -1) << "allocation " << k;
        EXPECT_TRUE(unchanged) << "allocation " << k;
        EXPECT_EQ(GmBlocksHeld(), 0) << "allocation " << k;
    }
}

// A decorated frame composes into scratch memory and the host's merge
// writes the output, so in place needs no copy of its own: exactly the
// three blocks of the decorated frame are taken.
TEST_F(InplaceTest, DecoratedInPlaceTakesOnlyItsThreeBlocks) {
    const InplaceCase c = Case(OUT_ON_B, 0, EFF_DIR_GROW, 0x3F000000u, 0x10);
    bool unchanged = true;
    EXPECT_EQ(RunInplaceOnly(krDLLApplyEffect, c, &unchanged), 1);
    int allocs = 0;
    for (int i = 0; i < GmEventCount(); ++i) allocs += GmEvents()[i].op == GM_ALLOC;
    EXPECT_EQ(allocs, 3);
    EXPECT_EQ(GmBlocksHeld(), 0);
}

}  // namespace
