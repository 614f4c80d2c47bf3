// The decorated road of krDLLApplyEffect against recording fakes of the two
// host routines and the native global-memory stand-in: every argument of
// both calls, the three blocks and their release on every path.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/global_memory.h"
#include "plugin/effect_api.h"
#include "tests/decorated/decorated_cases.h"
#include "tests/decorated/decorated_checks.h"
#include "tests/decorated/decorated_fixture.h"
#include "tests/support/recording_krm32.h"

namespace {

void* const kContext = reinterpret_cast<void*>(0x10);
void* const kHostData = reinterpret_cast<void*>(0x5EED1234);

constexpr uint32_t kGrow = EFF_DIR_GROW;
constexpr uint32_t kShrink = EFF_DIR_SHRINK;

std::string Describe(const DecoratedRequest& q) {
    return "biWidth " + std::to_string(q.biWidth) + " region " + std::to_string(q.nLeft) + "," +
           std::to_string(q.nTop) + " " + std::to_string(q.nWidth) + "x" +
           std::to_string(q.nHeight) + " p " + std::to_string(q.fProgress) + " style " +
           std::to_string(q.dwStyle) + " mask " + std::to_string(q.dwMaskParam);
}

class DecoratedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GmReset();
        Krm32Reset();
        ASSERT_EQ(GmBlocksHeld(), 0);
        ASSERT_EQ(GmLocksHeld(), 0);
    }
    void TearDown() override { GmReset(); }
};

// The global-memory stand-in's trace as the shared checks take it.
std::vector<MemoryCall> MemoryCalls() {
    std::vector<MemoryCall> calls;
    const char ops[] = {'a', 'l', 'u', 'f'};
    for (int i = 0; i < GmEventCount() && i < GM_MAX_EVENTS; ++i) {
        const GmEvent& e = GmEvents()[i];
        calls.push_back({ops[e.op], e.ok != 0, e.hMem, e.size, e.flags, e.lpMem});
    }
    return calls;
}

void ReportEach(const std::vector<std::string>& problems) {
    for (const std::string& p : problems) ADD_FAILURE() << p;
}

// ---------------------------------------------------------------------------
// Successful calls: every argument, the three blocks, the composed frame.

TEST_F(DecoratedTest, HandsEveryArgumentToBothRoutines) {
    for (const CallCase& c : kCallCases) {
        SCOPED_TRACE(Describe(c.q));
        GmReset();
        Krm32Reset();
        Krm32().maskWritesPattern = true;  // what mask leaves must reach merge untouched
        DecoratedFrames frames(c.q);
        const int32_t result = krDLLApplyEffect(kContext, frames.Frame(), kHostData);
        ReportEach(CallMismatches(c, frames, kHostData, result, MemoryCalls(), Krm32()));
        EXPECT_EQ(GmBlocksHeld(), 0);
        EXPECT_EQ(GmLocksHeld(), 0);
    }
}

// ---------------------------------------------------------------------------
// What the routines return.

TEST_F(DecoratedTest, MaskResultDecidesMergeResultIsIgnored) {
    for (const ResultCase& c : kResultCases) {
        SCOPED_TRACE("mask " + std::to_string(c.maskResult) + " merge " +
                     std::to_string(c.mergeResult));
        GmReset();
        Krm32Reset();
        Krm32().maskResult = c.maskResult;
        Krm32().mergeResult = c.mergeResult;
        DecoratedFrames frames(kResultRequest);
        const int32_t result = krDLLApplyEffect(kContext, frames.Frame(), kHostData);
        ReportEach(ResultMismatches(c, frames, result, MemoryCalls(), Krm32()));
        EXPECT_EQ(GmBlocksHeld(), 0);
        EXPECT_EQ(GmLocksHeld(), 0);
    }
}

// ---------------------------------------------------------------------------
// Every failure point: what is released, in which order, and nothing else.

TEST_F(DecoratedTest, EveryFailurePointReleasesWhatItHeld) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        GmReset();
        Krm32Reset();
        Krm32().maskResult = c.maskResult;
        DecoratedFrames frames(kFailureRequest);
        GmFailAllocAt(c.failAllocAt);
        GmFailLockAt(c.failLockAt);
        const int32_t result = krDLLApplyEffect(kContext, frames.Frame(), kHostData);
        ReportEach(FailureMismatches(c, frames, result, MemoryCalls(), Krm32()));
        EXPECT_EQ(GmBlocksHeld(), 0);
        EXPECT_EQ(GmLocksHeld(), 0);
    }
}

TEST_F(DecoratedTest, EmptyRegionFailsHoldingNothing) {
    for (const DecoratedRequest& q : kEmptyRegionRequests) {
        SCOPED_TRACE(Describe(q));
        GmReset();
        Krm32Reset();
        DecoratedFrames frames(q);
        const int32_t result = krDLLApplyEffect(kContext, frames.Frame(), kHostData);
        ReportEach(FailureMismatches(kEmptyRegionFailure, frames, result, MemoryCalls(), Krm32()));
        EXPECT_EQ(GmBlocksHeld(), 0);
        EXPECT_EQ(GmLocksHeld(), 0);
    }
}

// End points and requests without a decoration bit take the plain road:
// no memory, no host routine, the frame straight into the output.
TEST_F(DecoratedTest, UndecoratedRequestsTakeNoMemoryAndCallNothing) {
    const DecoratedRequest cases[] = {
        {{48, 2, 1, 40, 20, 0.0f, kGrow, 0x70, 3}, 0},
        {{48, 2, 1, 40, 20, 1.0f, kShrink, 0x10, 0xFFFFFFFFu}, 0},
        {{48, 2, 1, 40, 20, 0.0f, 0, 0x70, 5}, 0},  // no direction bit at an end point
        {{48, 2, 1, 40, 20, 0.5f, kGrow, 0x8F, 0}, 0},
        {{48, 2, 1, 40, 20, 0.5f, kShrink, 0xFFFFFF8Fu, 0}, 0},
    };
    for (const DecoratedRequest& q : cases) {
        SCOPED_TRACE(Describe(q));
        GmReset();
        Krm32Reset();
        DecoratedFrames frames(q);
        ASSERT_EQ(krDLLApplyEffect(kContext, frames.Frame(), kHostData), 1);
        EXPECT_EQ(GmEventCount(), 0);
        EXPECT_TRUE(Krm32().order.empty());
        // The output region holds the plain rendering.
        const std::vector<uint8_t> expected = frames.RegionOnlyComposition();
        const size_t pitch = static_cast<size_t>(frames.Pitch());
        for (int32_t r = 0; r < q.nHeight; ++r) {
            const uint8_t* got =
                frames.Out() + frames.RegionOffset() + static_cast<size_t>(r) * pitch;
            ASSERT_EQ(std::memcmp(got, expected.data() + static_cast<size_t>(r) * pitch,
                                  3 * static_cast<size_t>(q.nWidth)),
                      0)
                << "row " << r;
        }
        EXPECT_EQ(frames.FirstTouchedOutsideRegion(), -1);
    }
}

}  // namespace
