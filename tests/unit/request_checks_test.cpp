// Requests outside the host's limits, from the shared table of
// tests/support/frame_cases.h: refused with -1, nothing written, no scratch
// memory taken. (Progress outside 0..1 is an end point: see the worked
// examples.)
#include <gtest/gtest.h>

#include "platform/global_memory.h"
#include "tests/unit/frame_rig.h"

namespace {

class RefusedRequest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(RefusedRequest, GivesMinusOneAndWritesNothing) {
    const FrameCase& c = GetParam();
    GmReset();
    const RigResult r = RunCase(c, 5);
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(Untouched(r));
    EXPECT_EQ(GmEventCount(), 0);
    EXPECT_EQ(r.expectedResult, -1) << "the reference model disagrees";
}

INSTANTIATE_TEST_SUITE_P(Limits, RefusedRequest, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<FrameCase>& i) { return i.param.name; });

}  // namespace
