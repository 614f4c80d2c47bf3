// krDLLApplyEffect on undecorated frames: the worked boxes, the end points,
// regions away from the frame's corner, empty regions, the pitch, and the
// fields and bits that must change nothing. The requests are the shared
// tables of tests/support/frame_cases.h, which the Windows host runs too.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/global_memory.h"
#include "render/box_transition.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/recording_krm32.h"
#include "tests/unit/frame_rig.h"

namespace {

constexpr uint32_t G = EFF_DIR_GROW;
constexpr uint32_t S = EFF_DIR_SHRINK;

TEST(ApplyEffect, NullContextDoesNothing) {
    // lpFrame points at an inaccessible page: reading the record would fault.
    GuardedBuffer nothing(0);
    EXPECT_EQ(krDLLApplyEffect(nullptr, reinterpret_cast<const EffFrame*>(nothing.data()), nullptr),
              1);
    EXPECT_EQ(krDLLApplyEffect(nullptr, nullptr, nullptr), 1);
}

class ApplyEffectBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ApplyEffectBox, FrameIsOuterClipAroundScaledInnerClip) {
    const BoxCase& c = GetParam();
    Krm32Reset();
    GmReset();
    const RigResult r = RunCase(c.request);
    EXPECT_TRUE(MatchesBox(c.request, r, c.box));
    EXPECT_TRUE(MatchesModel(r));
    // Undecorated frames and end points take no scratch memory and never
    // reach the host library (the clips here do not overlap the output).
    EXPECT_EQ(GmEventCount(), 0);
    EXPECT_TRUE(Krm32().order.empty());
    if (c.box.right > c.box.left) {
        const RefRequest q{c.request.biWidth,
                           c.request.nLeft,
                           c.request.nTop,
                           c.request.nWidth,
                           c.request.nHeight,
                           ProgressFromBits(c.request.progressBits),
                           c.request.dwFlags,
                           0,
                           0};
        const qv::BoxRect box = qv::ComputeBox(
            q.nWidth, q.nHeight, q.fProgress,
            (q.dwFlags & EFF_DIR_SHRINK) != 0 ? qv::Direction::kShrink : qv::Direction::kGrow);
        EXPECT_EQ(box.boxLeft, c.box.left);
        EXPECT_EQ(box.boxRight, c.box.right);
        EXPECT_EQ(box.boxTop, c.box.top);
        EXPECT_EQ(box.boxBottom, c.box.bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, ApplyEffectBox, ::testing::ValuesIn(WorkedExamples()),
                         [](const ::testing::TestParamInfo<BoxCase>& i) {
                             return i.param.request.name;
                         });

// The region start is nTop * pitch + nLeft * 3 in every frame: with pitch
// 2160, nLeft 10 and nTop 2 the first written byte is 4350, from the same
// byte of clip A (top band, grow).
TEST(ApplyEffect, RegionStartsAtItsOffset) {
    const FrameCase c{"", 720, 10, 2, 20, 6, kPHalf, G};
    const RigResult r = RunCase(c);
    ASSERT_EQ(r.pitch, 2160u);
    EXPECT_EQ(r.out[4349], r.before[4349]);
    EXPECT_EQ(std::memcmp(&r.out[4350], &r.clipA[4350], 60), 0);
    EXPECT_EQ(r.out[4410], r.before[4410]);
    // The box's first pixel is clip B's region pixel (0, 0): row 1 and
    // column 5 of the region.
    EXPECT_EQ(std::memcmp(&r.out[4350 + 2160 + 15], &r.clipB[4350], 3), 0);
}

// Empty regions write nothing and succeed, at the end points and between,
// even with null frames (there is nothing to address).
TEST(ApplyEffect, EmptyRegionWritesNothing) {
    for (const FrameCase& c : EmptyRegionCases()) {
        SCOPED_TRACE(c.name);
        GmReset();
        const RigResult r = RunCase(c);
        EXPECT_EQ(r.result, 1);
        EXPECT_TRUE(Untouched(r));
        EXPECT_EQ(GmEventCount(), 0);
    }
}

TEST(ApplyEffect, PitchFromWidth) {
    for (const PitchCase& p : PitchCases()) {
        EXPECT_EQ(qv::FramePitch(p.biWidth), p.pitch) << "biWidth " << p.biWidth;
        EXPECT_EQ(RefPitch(p.biWidth), p.pitch) << "biWidth " << p.biWidth;
    }
    // Through the plug-in: frames whose bytes' places depend on the pitch alone.
    for (const FrameCase& c : PitchFrames()) {
        SCOPED_TRACE(c.name);
        const RigResult r = RunCase(c);
        EXPECT_TRUE(MatchesModel(r));
        if (c.progressBits == kP0) {
            EXPECT_TRUE(MatchesBox(c, r, {0, 0, 0, 0, true}));
        }
    }
}

// The five host fields, bits of dwFlags other than the direction bits, bits
// of dwStyle outside 0x70 (no mask parameter), dwMergeParam and lpHostData:
// none of them changes an undecorated frame.
TEST(ApplyEffect, IgnoredFieldsChangeNothing) {
    for (const FrameCase& base : IgnoredFieldBases()) {
        const RigResult want = RunCase(base, 7);
        ASSERT_TRUE(MatchesModel(want)) << base.name;
        for (const FrameCase& variant : IgnoredFieldVariants(base)) {
            SCOPED_TRACE(variant.name);
            Krm32Reset();
            GmReset();
            const RigResult got = RunCase(variant, 7);
            EXPECT_EQ(got.result, 1);
            EXPECT_EQ(got.out, want.out);
            EXPECT_EQ(GmEventCount(), 0);
            EXPECT_TRUE(Krm32().order.empty());
        }
    }
}

// Each call stands alone: rendering the same request twice, or another
// request in between, gives the same frame.
TEST(ApplyEffect, SameRequestSameFrame) {
    const FrameCase c{"", 31, 2, 1, 27, 11, kP07, S};
    const RigResult first = RunCase(c, 3);
    RunCase({"", 9, 0, 0, 9, 9, kPHalf, G}, 4);
    const RigResult again = RunCase(c, 3);
    EXPECT_EQ(first.out, again.out);
    EXPECT_TRUE(MatchesModel(again));
}

}  // namespace
