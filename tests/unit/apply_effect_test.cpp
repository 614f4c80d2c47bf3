// krDLLApplyEffect on undecorated frames: the worked boxes, the end points,
// regions away from the frame's corner, empty regions, the pitch, and the
// fields and bits that must change nothing.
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

struct BoxCase {
    FrameCase request;
    BoxExpect box;   // worked out by hand
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.request.name; }

// The box of each request, and which clip is outer. An end point is an
// empty box around the clip it shows.
std::vector<BoxCase> BoxCases() {
    const BoxExpect clipA = {0, 0, 0, 0, true};
    const BoxExpect clipB = {0, 0, 0, 0, false};
    std::vector<BoxCase> v;
    v.push_back({{"Grow720x480Half", 720, 0, 0, 720, 480, kPHalf, G}, {180, 540, 120, 360, true}});
    v.push_back({{"Shrink720x480Quarter", 720, 0, 0, 720, 480, kPQuarter, S},
                 {90, 630, 60, 420, false}});
    v.push_back({{"Grow719x483At03", 719, 0, 0, 719, 483, kP03, G}, {252, 467, 169, 314, true}});
    // 10 * 0.7f is 6.99999988 in double precision; in single precision it
    // would round to 7 and give boxLeft 1.
    v.push_back({{"Grow10x10At07", 10, 0, 0, 10, 10, kP07, G}, {2, 8, 2, 8, true}});
    v.push_back({{"Shrink10x10At07", 10, 0, 0, 10, 10, kP07, S}, {3, 7, 3, 7, false}});
    v.push_back({{"Grow5x3At01CentrePixel", 5, 0, 0, 5, 3, kP01, G}, {2, 3, 1, 2, true}});
    v.push_back({{"Shrink5x3At01WholeClipA", 5, 0, 0, 5, 3, kP01, S}, {0, 5, 0, 3, false}});
    v.push_back({{"Grow720x480TinyEmptyBox", 720, 0, 0, 720, 480, kP0001, G}, clipA});
    v.push_back({{"Grow6x4Below1FullClipB", 6, 0, 0, 6, 4, kPBelow1, G}, {0, 6, 0, 4, true}});
    v.push_back({{"Shrink6x4Below1Box2x2", 6, 0, 0, 6, 4, kPBelow1, S}, {2, 4, 1, 3, false}});
    v.push_back({{"Shrink7x5Below1Box1x1", 7, 0, 0, 7, 5, kPBelow1, S}, {3, 4, 2, 3, false}});
    v.push_back({{"Grow7x5SmallestPositive", 7, 0, 0, 7, 5, 0x00000001u, G}, {3, 4, 2, 3, true}});
    // A region away from the corner renders like a whole frame of its size:
    // pitch 2160, nLeft 10, nTop 2, region start 4350.
    v.push_back({{"GrowRegionAt10x2", 720, 10, 2, 20, 6, kPHalf, G}, {5, 15, 1, 5, true}});
    v.push_back({{"ShrinkRegionAt10x2", 720, 10, 2, 20, 6, kPHalf, S}, {5, 15, 1, 5, false}});
    v.push_back({{"GrowRegionAtRightEdge", 33, 20, 3, 13, 9, kP03, G}, {5, 8, 3, 6, true}});
    // End points: no direction bit needed, decoration never taken.
    v.push_back({{"ZeroIsClipA", 9, 1, 2, 7, 5, kP0, 0, EFF_STYLE_DECOR, 5}, clipA});
    v.push_back({{"NegativeZeroIsClipA", 9, 1, 2, 7, 5, kPNeg0, 0, EFF_STYLE_DECOR, 5}, clipA});
    v.push_back({{"NaNIsClipA", 9, 1, 2, 7, 5, kPNaN, G | S, EFF_STYLE_DECOR, 5}, clipA});
    v.push_back({{"NegativeNaNIsClipA", 9, 1, 2, 7, 5, 0xFFC00001u, S, 0x10, 0}, clipA});
    v.push_back({{"SignallingNaNIsClipA", 9, 1, 2, 7, 5, 0x7F800001u, 0, 0, 1}, clipA});
    v.push_back({{"OneIsClipB", 9, 1, 2, 7, 5, kP1, 0, EFF_STYLE_DECOR, 5}, clipB});
    v.push_back({{"OneBothBitsIsClipB", 9, 1, 2, 7, 5, kP1, G | S, 0x40, 0}, clipB});
    v.push_back({{"OneWholeFrame", 720, 0, 0, 720, 480, kP1, G}, clipB});
    return v;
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
        const RefRequest q{c.request.biWidth, c.request.nLeft, c.request.nTop, c.request.nWidth,
                           c.request.nHeight, ProgressFromBits(c.request.progressBits),
                           c.request.dwFlags, 0, 0};
        const qv::BoxRect box =
            qv::ComputeBox(q.nWidth, q.nHeight, q.fProgress,
                           (q.dwFlags & EFF_DIR_SHRINK) != 0 ? qv::Direction::kShrink
                                                              : qv::Direction::kGrow);
        EXPECT_EQ(box.boxLeft, c.box.left);
        EXPECT_EQ(box.boxRight, c.box.right);
        EXPECT_EQ(box.boxTop, c.box.top);
        EXPECT_EQ(box.boxBottom, c.box.bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, ApplyEffectBox, ::testing::ValuesIn(BoxCases()),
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
    const uint32_t progress[] = {kP0, kPHalf, kPBelow1, kP1};
    const int32_t sizes[][2] = {{0, 0}, {0, 5}, {5, 0}};
    for (uint32_t p : progress) {
        for (const auto& wh : sizes) {
            for (uint32_t dir : {G, S}) {
                const FrameCase c{"", 12, 3, 2, wh[0], wh[1], p, dir};
                SCOPED_TRACE(testing::Message() << "progress " << std::hex << p << std::dec
                                                << " size " << wh[0] << "x" << wh[1]);
                const RigResult r = RunCase(c);
                EXPECT_EQ(r.result, 1);
                EXPECT_TRUE(Untouched(r));
                for (bool RigNulls::*field : {&RigNulls::out, &RigNulls::clipA, &RigNulls::clipB}) {
                    RigNulls one;
                    one.*field = true;
                    const RigResult n = RunCase(c, 1, one);
                    EXPECT_EQ(n.result, 1);
                    EXPECT_TRUE(Untouched(n));
                }
                RigNulls all;
                all.out = all.clipA = all.clipB = true;
                EXPECT_EQ(RunCase(c, 1, all).result, 1);
            }
        }
    }
}

TEST(ApplyEffect, PitchFromWidth) {
    const int32_t widths[] = {0, 1, 4, 5, 352, 640, 719, 720, 721, 21844};
    const int32_t pitches[] = {0, 4, 12, 16, 1056, 1920, 2160, 2160, 2164, 65532};
    for (size_t i = 0; i < sizeof widths / sizeof widths[0]; ++i) {
        SCOPED_TRACE(widths[i]);
        EXPECT_EQ(qv::FramePitch(widths[i]), pitches[i]);
        EXPECT_EQ(RefPitch(widths[i]), pitches[i]);
        // Through the plug-in: the last column of rows 2 and 3, whose place
        // depends on the pitch alone.
        if (widths[i] > 0) {
            const FrameCase c{"", widths[i], widths[i] - 1, 2, 1, 2, kP0, 0};
            const RigResult r = RunCase(c);
            EXPECT_TRUE(MatchesModel(r));
            EXPECT_TRUE(MatchesBox(c, r, {0, 0, 0, 0, true}));
        }
    }
}

// The widest and the tallest regions the scaler can take.
TEST(ApplyEffect, LargestFrames) {
    const BoxCase cases[] = {
        {{"", EFF_MAX_WIDTH, 0, 0, EFF_MAX_WIDTH, 2, kPBelow1, G}, {0, EFF_MAX_WIDTH, 0, 2, true}},
        {{"", EFF_MAX_WIDTH, 21840, 1, 4, 3, kPHalf, G}, {1, 3, 1, 2, true}},
        {{"", 1, 0, 0, 1, EFF_MAX_HEIGHT, kPHalf, G}, {0, 1, 16384, 49152, true}},
        {{"", 2, 0, 0, 2, EFF_MAX_HEIGHT, kPBelow1, S}, {0, 2, 32767, 32769, false}},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.request.biWidth << " " << c.request.nHeight);
        const RigResult r = RunCase(c.request);
        EXPECT_TRUE(MatchesBox(c.request, r, c.box));
        EXPECT_TRUE(MatchesModel(r));
    }
}

// The five host fields, bits of dwFlags other than the direction bits, bits
// of dwStyle outside 0x70 (no mask parameter), dwMergeParam and lpHostData:
// none of them changes an undecorated frame.
TEST(ApplyEffect, IgnoredFieldsChangeNothing) {
    for (uint32_t dir : {G, S}) {
        for (uint32_t p : {kP03, kP0, kP1}) {
            const FrameCase base{"", 17, 3, 2, 13, 7, p, dir};
            const RigResult want = RunCase(base, 7);
            ASSERT_TRUE(MatchesModel(want));
            std::vector<FrameCase> variants(6, base);
            variants[0].opaque = 0xFFFFFFFFu;
            variants[1].opaque = 0xDEADBEEFu;
            variants[2].dwFlags |= ~EFF_DIR_MASK;
            variants[3].dwStyle = ~EFF_STYLE_DECOR;
            variants[4].dwMergeParam = 0xFFFFFFFFu;
            variants[5].hostData = 0x1234;
            for (size_t i = 0; i < variants.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "variant " << i << " dir " << std::hex << dir
                                                << " progress " << p);
                Krm32Reset();
                GmReset();
                const RigResult got = RunCase(variants[i], 7);
                EXPECT_EQ(got.result, 1);
                EXPECT_EQ(got.out, want.out);
                EXPECT_EQ(GmEventCount(), 0);
                EXPECT_TRUE(Krm32().order.empty());
            }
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
