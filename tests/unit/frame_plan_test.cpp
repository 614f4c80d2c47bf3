// The frame plan every host asks before it touches a pixel, against a table
// written out here: which progress is an end point and which clip it shows
// (not-a-number, both zeros, the infinities and the floats either side of
// 0 and 1), which clip lies around the box each way, and the box itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/frame_plan.h"

namespace {

using qv::Clip;
using qv::Direction;

TEST(FramePlan, EndPointsShowOneClipWhateverTheDirection) {
    const float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float progress;
        bool endPoint;
        Clip shown;
    };
    const Case kCases[] = {
        {0.0f, true, Clip::kA},
        {-0.0f, true, Clip::kA},
        {-0.25f, true, Clip::kA},
        {-kInf, true, Clip::kA},
        {std::nanf(""), true, Clip::kA},
        {-std::nanf(""), true, Clip::kA},
        {std::nextafter(0.0f, 1.0f), false, Clip::kA},
        {std::nextafter(1.0f, 0.0f), false, Clip::kA},
        {1.0f, true, Clip::kB},
        {std::nextafter(1.0f, 2.0f), true, Clip::kB},
        {kInf, true, Clip::kB},
    };
    for (const Case& c : kCases) {
        for (Direction d : {Direction::kGrow, Direction::kShrink}) {
            const qv::FramePlan plan = qv::PlanFrame(641, 361, c.progress, d);
            SCOPED_TRACE(testing::Message() << "progress " << c.progress
                                            << (d == Direction::kGrow ? " grow" : " shrink"));
            EXPECT_EQ(plan.endPoint, c.endPoint);
            if (!c.endPoint) continue;
            EXPECT_EQ(plan.shown, c.shown);
            EXPECT_EQ(plan.outer, c.shown);
            EXPECT_EQ(plan.inner, c.shown);
            EXPECT_EQ(plan.box.boxRight - plan.box.boxLeft, 0);
            EXPECT_EQ(plan.box.boxBottom - plan.box.boxTop, 0);
        }
    }
}

// Growing, clip B comes in inside clip A; shrinking, clip A goes out over
// clip B. The boxes of 641x361: at the first float above 0 the grown box is
// the centre pixel and the shrunk one the whole frame (and the other way
// round just below 1); at a quarter 641 * 0.25 truncates to 160, so the
// grown box starts at (641 - 160) / 2 = 240 and the shrunk one at 160 / 2.
TEST(FramePlan, OuterAndInnerClipsAndTheBoxEachWay) {
    struct Case {
        float progress;
        Direction direction;
        Clip outer, inner;
        qv::BoxRect box;
    };
    const float kTiny = std::nextafter(0.0f, 1.0f);
    const Case kCases[] = {
        {kTiny, Direction::kGrow, Clip::kA, Clip::kB, {320, 321, 180, 181}},
        {kTiny, Direction::kShrink, Clip::kB, Clip::kA, {0, 641, 0, 361}},
        {0.25f, Direction::kGrow, Clip::kA, Clip::kB, {240, 401, 135, 226}},
        {0.25f, Direction::kShrink, Clip::kB, Clip::kA, {80, 561, 45, 316}},
        {std::nextafter(1.0f, 0.0f), Direction::kGrow, Clip::kA, Clip::kB, {0, 641, 0, 361}},
        {std::nextafter(1.0f, 0.0f), Direction::kShrink, Clip::kB, Clip::kA, {320, 321, 180, 181}},
    };
    for (const Case& c : kCases) {
        const qv::FramePlan plan = qv::PlanFrame(641, 361, c.progress, c.direction);
        SCOPED_TRACE(testing::Message() << "progress " << c.progress
                                        << (c.direction == Direction::kGrow ? " grow" : " shrink"));
        ASSERT_FALSE(plan.endPoint);
        EXPECT_EQ(plan.outer, c.outer);
        EXPECT_EQ(plan.inner, c.inner);
        EXPECT_EQ(plan.box.boxLeft, c.box.boxLeft);
        EXPECT_EQ(plan.box.boxRight, c.box.boxRight);
        EXPECT_EQ(plan.box.boxTop, c.box.boxTop);
        EXPECT_EQ(plan.box.boxBottom, c.box.boxBottom);
    }
    // The host's own pictures picked by the plan's clips.
    EXPECT_EQ(qv::ClipOf(Clip::kA, 'a', 'b'), 'a');
    EXPECT_EQ(qv::ClipOf(Clip::kB, 'a', 'b'), 'b');
}

}  // namespace
