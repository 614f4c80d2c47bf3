// Requests outside the host's limits: refused with -1 and nothing written;
// progress outside 0..1 taken as the nearer end point.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/global_memory.h"
#include "tests/unit/frame_rig.h"

namespace {

constexpr uint32_t G = EFF_DIR_GROW;
constexpr uint32_t S = EFF_DIR_SHRINK;

struct RefusedCase {
    FrameCase request;
    RigNulls nulls;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.request.name; }

RigNulls Null(bool RigNulls::*field) {
    RigNulls n;
    n.*field = true;
    return n;
}

std::vector<RefusedCase> RefusedCases() {
    std::vector<RefusedCase> v;
    // Each request differs from a good one (a 6 x 4 region at 2, 1 of a
    // 9-pixel-wide frame) in one way; a refusal must not depend on the
    // progress, so the end points are asked too.
    for (uint32_t p : {kPHalf, kP0, kP1, kPNaN}) {
        const std::string at = p == kPHalf ? "Mid" : p == kP0 ? "Zero" : p == kP1 ? "One" : "NaN";
        auto add = [&](const std::string& name, int32_t biWidth, int32_t l, int32_t t, int32_t w,
                       int32_t h, RigNulls nulls = RigNulls()) {
            v.push_back({{name + at, biWidth, l, t, w, h, p, G}, nulls});
        };
        add("NullFrame", 9, 2, 1, 6, 4, Null(&RigNulls::frame));
        add("NullFormat", 9, 2, 1, 6, 4, Null(&RigNulls::format));
        add("NullOut", 9, 2, 1, 6, 4, Null(&RigNulls::out));
        add("NullClipA", 9, 2, 1, 6, 4, Null(&RigNulls::clipA));
        add("NullClipB", 9, 2, 1, 6, 4, Null(&RigNulls::clipB));
        add("WidthMinus1", -1, 0, 0, 0, 0);
        add("WidthIntMin", INT_MIN, 0, 0, 0, 0);
        add("Width21845", 21845, 0, 0, 4, 2);
        add("WidthIntMax", INT_MAX, 0, 0, 4, 2);
        add("LeftNegative", 9, -1, 1, 6, 4);
        add("TopNegative", 9, 2, -1, 6, 4);
        add("WidthNegative", 9, 2, 1, -6, 4);
        add("HeightNegative", 9, 2, 1, 6, -4);
        add("TopIntMin", 9, 2, INT_MIN, 6, 4);
        add("PastRightEdge", 9, 4, 1, 6, 4);
        add("PastRightEdgeByOne", 9, 3, 1, 7, 4);
        add("LeftIntMax", 9, INT_MAX, 1, 1, 4);
        add("RegionWidthIntMax", 9, 1, 1, INT_MAX, 4);
        // INT_MAX + INT_MAX wraps to -2 in 32 bits: a naive sum passes.
        add("SumWrapsNegative", 9, INT_MAX, 1, INT_MAX, 4);
        add("SumWrapsEmpty", 9, INT_MAX, 0, INT_MAX, 0);
        add("Height65537", 9, 2, 1, 6, 65537);
        add("HeightIntMax", 9, 2, 1, 6, INT_MAX);
    }
    // Between the end points exactly one direction bit is needed.
    const uint32_t between[] = {kPHalf, kPBelow1, 0x00000001u, kP0001};
    for (uint32_t p : between) {
        const std::string at = std::to_string(p);
        v.push_back({{"NoDirection" + at, 9, 2, 1, 6, 4, p, 0}, RigNulls()});
        v.push_back({{"OtherBitsOnly" + at, 9, 2, 1, 6, 4, p, ~EFF_DIR_MASK}, RigNulls()});
        v.push_back({{"BothDirections" + at, 9, 2, 1, 6, 4, p, G | S}, RigNulls()});
        v.push_back({{"BothDirectionsDecorated" + at, 9, 2, 1, 6, 4, p, G | S, EFF_STYLE_DECOR, 3},
                     RigNulls()});
    }
    return v;
}

class RefusedRequest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequest, GivesMinusOneAndWritesNothing) {
    const RefusedCase& c = GetParam();
    GmReset();
    const RigResult r = RunCase(c.request, 5, c.nulls);
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(Untouched(r));
    EXPECT_EQ(GmEventCount(), 0);
    EXPECT_EQ(r.expectedResult, -1) << "the reference model disagrees";
}

INSTANTIATE_TEST_SUITE_P(Limits, RefusedRequest, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) {
                             return i.param.request.name;
                         });

// Below 0 is the first frame and above 1 the last, whatever the direction
// and decoration bits; only the progress decides.
TEST(RequestChecks, ProgressOutsideRangeIsAnEndPoint) {
    struct P {
        uint32_t bits;
        bool clipB;
    };
    const P progress[] = {{0xBF800000u, false},  // -1
                          {kPNegInf, false},
                          {0x80000001u, false},  // smallest negative
                          {0xFF7FFFFFu, false},  // most negative finite
                          {0x3F800001u, true},   // just above 1
                          {0x40000000u, true},   // 2
                          {0x7F7FFFFFu, true},   // largest finite
                          {kPPosInf, true}};
    const uint32_t flags[] = {0, G, S, G | S, ~0u};
    for (const P& p : progress) {
        for (uint32_t f : flags) {
            SCOPED_TRACE(testing::Message() << std::hex << "progress " << p.bits << " flags " << f);
            GmReset();
            const FrameCase c{"", 11, 1, 2, 9, 5, p.bits, f, EFF_STYLE_DECOR, 1};
            const RigResult r = RunCase(c);
            EXPECT_TRUE(MatchesBox(c, r, {0, 0, 0, 0, !p.clipB}));
            EXPECT_TRUE(MatchesModel(r));
            EXPECT_EQ(GmEventCount(), 0);
        }
    }
}

// The widest frame the limits allow is accepted, one past it is not.
TEST(RequestChecks, WidestFrameAccepted) {
    const FrameCase ok{"", 21844, 21841, 0, 3, 2, kPHalf, S};
    const RigResult r = RunCase(ok);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(MatchesModel(r));
    FrameCase wider = ok;
    wider.biWidth = 21845;
    const RigResult refused = RunCase(wider);
    EXPECT_EQ(refused.result, -1);
    EXPECT_TRUE(Untouched(refused));
}

}  // namespace
