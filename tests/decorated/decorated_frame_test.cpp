// The decorated road of krDLLApplyEffect against recording fakes of the two
// host routines and the native global-memory stand-in: every argument of
// both calls, the three blocks and their release on every path.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/global_memory.h"
#include "plugin/effect_api.h"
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

// ---------------------------------------------------------------------------
// Successful calls: every argument, the three blocks, the composed frame.

struct CallCase {
    DecoratedRequest q;
    uint32_t styleFlag, maskFlag;
    size_t boxMaskOnes;  // 0xFF bytes expected in the box mask
};

const CallCase kCallCases[] = {
    // The 720 x 480 example: box rows 120..359, columns 180..539.
    {{{720, 0, 0, 720, 480, 0.5f, kGrow, 0x10, 0}, 0x00112233}, 1, 0, 86400},
    // Decorated by the mask parameter alone; other style bits go through.
    {{{720, 0, 0, 720, 480, 0.5f, kGrow, 0x80, 3}, 0x00FFFFFF}, 0, 1, 86400},
    {{{720, 0, 0, 720, 480, 0.5f, kGrow, 0x70, 3}, 0}, 1, 1, 86400},
    // Region off the frame's origin: merge gets lpOutBits + 4350.
    {{{720, 10, 2, 300, 200, 0.25f, kShrink, 0xFFFFFF20u, 0}, 0x80FF00FFu}, 1, 0,
     (300 - 2 * 37) * (200 - 2 * 25)},
    // Odd sizes, a pitch with padding, the whole style word.
    {{{721, 5, 3, 33, 17, 0.3f, kGrow, 0x8F | 0x40, 0xFFFFFFFFu}, 0x12345678}, 1, 1, 9 * 5},
    // A box without rows: the mask stays zero, both routines still run.
    {{{720, 0, 0, 720, 480, 0.001f, kGrow, 0x20, 0}, 0}, 1, 0, 0},
    // Narrow region in a wide frame: composed rows are a whole pitch long.
    {{{100, 90, 0, 7, 9, 0.5f, kGrow, 0, 9}, 0}, 0, 1, 3 * 5},
};

TEST_F(DecoratedTest, HandsEveryArgumentToBothRoutines) {
    for (const CallCase& c : kCallCases) {
        SCOPED_TRACE(Describe(c.q));
        GmReset();
        Krm32Reset();
        Krm32().maskWritesPattern = true;  // what mask leaves must reach merge untouched
        DecoratedFrames frames(c.q);
        const std::vector<uint8_t> composition = frames.RegionOnlyComposition();
        const std::vector<uint8_t> boxMask = frames.ExpectedBoxMask();

        ASSERT_EQ(krDLLApplyEffect(kContext, frames.Frame(), kHostData), 1);

        const size_t pitch = static_cast<size_t>(frames.Pitch());
        const size_t maskBytes = static_cast<size_t>(c.q.nWidth) * static_cast<size_t>(c.q.nHeight);
        const size_t composedBytes = pitch * static_cast<size_t>(c.q.nHeight);

        // Three blocks, each allocated and locked before the next, released
        // composed, derived, box mask, each unlocked then freed.
        ASSERT_EQ(GmEventCount(), 12);
        const GmEvent* ev = GmEvents();
        const size_t sizes[3] = {maskBytes, maskBytes, composedBytes};
        for (int k = 0; k < 3; ++k) {
            const GmEvent& alloc = ev[2 * k];
            const GmEvent& lock = ev[2 * k + 1];
            EXPECT_EQ(alloc.op, GM_ALLOC);
            EXPECT_EQ(alloc.flags, 0x0042u);
            EXPECT_EQ(alloc.size, sizes[k]);
            EXPECT_EQ(alloc.ok, 1);
            EXPECT_EQ(lock.op, GM_LOCK);
            EXPECT_EQ(lock.hMem, alloc.hMem);
            EXPECT_EQ(lock.ok, 1);
        }
        for (int k = 0; k < 3; ++k) {
            const GmEvent& unlock = ev[6 + 2 * k];
            const GmEvent& free = ev[7 + 2 * k];
            const HGLOBAL h = ev[2 * (2 - k)].hMem;
            EXPECT_EQ(unlock.op, GM_UNLOCK);
            EXPECT_EQ(unlock.hMem, h);
            EXPECT_EQ(free.op, GM_FREE);
            EXPECT_EQ(free.hMem, h);
        }
        const void* boxPtr = ev[1].lpMem;
        const void* derivedPtr = ev[3].lpMem;
        const void* composedPtr = ev[5].lpMem;
        EXPECT_EQ(GmBlocksHeld(), 0);
        EXPECT_EQ(GmLocksHeld(), 0);

        // Mask routine first, then merge.
        ASSERT_EQ(Krm32().order, (std::vector<char>{'M', 'G'}));
        const MaskCall& m = Krm32().maskCalls[0];
        EXPECT_EQ(m.lpBoxMask, boxPtr);
        EXPECT_EQ(m.lpDerivedMask, derivedPtr);
        EXPECT_EQ(m.nWidth, c.q.nWidth);
        EXPECT_EQ(m.nHeight, c.q.nHeight);
        EXPECT_EQ(m.dwMaskParam, c.q.dwMaskParam);
        EXPECT_EQ(m.dwStyle, c.q.dwStyle);
        EXPECT_EQ(m.lpHostData, kHostData);
        EXPECT_TRUE(m.derivedAllZero);
        EXPECT_EQ(FirstDiff(m.boxMask, boxMask), -1);
        size_t ones = 0;
        for (uint8_t v : m.boxMask) ones += v == 0xFF;
        EXPECT_EQ(ones, c.boxMaskOnes);

        const MergeCall& g = Krm32().mergeCalls[0];
        EXPECT_EQ(g.lpOutRegion, frames.Out() + frames.RegionOffset());
        EXPECT_EQ(g.lpComposed, composedPtr);
        EXPECT_EQ(g.lpDerivedMask, derivedPtr);
        EXPECT_EQ(g.dwMergeParam, c.q.dwMergeParam);
        EXPECT_EQ(g.nWidth, c.q.nWidth);
        EXPECT_EQ(g.nHeight, c.q.nHeight);
        EXPECT_EQ(g.pitch, frames.Pitch());
        EXPECT_EQ(g.dwStyleFlag, c.styleFlag);
        EXPECT_EQ(g.dwMaskFlag, c.maskFlag);
        // The derived mask as the mask routine left it.
        for (size_t i = 0; i < g.derivedMask.size(); ++i) {
            if (g.derivedMask[i] != DerivedPattern(i)) {
                ADD_FAILURE() << "derived mask byte " << i << " changed between the routines";
                break;
            }
        }
        // The composition of the undecorated road, rows pitch apart, padding 0.
        EXPECT_EQ(FirstDiff(g.composed, composition), -1);
        for (int32_t r = 0; r < c.q.nHeight; ++r) {
            for (size_t i = 3 * static_cast<size_t>(c.q.nWidth); i < pitch; ++i) {
                if (g.composed[static_cast<size_t>(r) * pitch + i] != 0) {
                    ADD_FAILURE() << "padding byte " << i << " of composed row " << r;
                    r = c.q.nHeight;
                    break;
                }
            }
        }
        // Nothing wrote the output before merge, and nothing outside the region.
        for (uint8_t v : g.outRegion) {
            if (v != kOutSentinel) {
                ADD_FAILURE() << "output region written before the merge routine";
                break;
            }
        }
        EXPECT_EQ(frames.FirstTouchedOutsideRegion(), -1);
    }
}

// ---------------------------------------------------------------------------
// What the routines return.

struct ResultCase {
    int32_t maskResult, mergeResult;
    int32_t expected;
    bool mergeCalled;
};

const ResultCase kResultCases[] = {
    {0, 0, 1, true},   {0, -5, 1, true},     {7, 1, 1, true},  {INT_MAX, -1, 1, true},
    {-1, 0, -1, false}, {INT_MIN, 0, -1, false},
};

TEST_F(DecoratedTest, MaskResultDecidesMergeResultIsIgnored) {
    const DecoratedRequest q = {{64, 4, 1, 40, 30, 0.5f, kGrow, 0x10, 2}, 0x00FF0000};
    for (const ResultCase& c : kResultCases) {
        SCOPED_TRACE("mask " + std::to_string(c.maskResult) + " merge " +
                     std::to_string(c.mergeResult));
        GmReset();
        Krm32Reset();
        Krm32().maskResult = c.maskResult;
        Krm32().mergeResult = c.mergeResult;
        DecoratedFrames frames(q);
        EXPECT_EQ(krDLLApplyEffect(kContext, frames.Frame(), kHostData), c.expected);
        EXPECT_EQ(Krm32().maskCalls.size(), 1u);
        EXPECT_EQ(Krm32().mergeCalls.size(), c.mergeCalled ? 1u : 0u);
        if (!c.mergeCalled) {
            EXPECT_TRUE(frames.OutputUntouched());
        }
        EXPECT_EQ(GmBlocksHeld(), 0);
        EXPECT_EQ(GmLocksHeld(), 0);
    }
}

// ---------------------------------------------------------------------------
// Every failure point: what is released, in which order, and nothing else.
//
// The expected trace is a list of steps: A/L/U/F for alloc, lock, unlock,
// free, followed by the block (1 box mask, 2 derived mask, 3 composed);
// a lower-case letter is a call that fails.

struct FailureCase {
    const char* name;
    int failAllocAt, failLockAt;
    int32_t maskResult;
    const char* trace;
    bool maskCalled;
};

const FailureCase kFailureCases[] = {
    {"box mask alloc", 1, 0, 0, "a1", false},
    {"box mask lock", 0, 1, 0, "A1 l1 F1", false},
    {"derived mask alloc", 2, 0, 0, "A1 L1 a2 U1 F1", false},
    {"derived mask lock", 0, 2, 0, "A1 L1 A2 l2 F2 U1 F1", false},
    {"composed alloc", 3, 0, 0, "A1 L1 A2 L2 a3 U2 F2 U1 F1", false},
    {"composed lock", 0, 3, 0, "A1 L1 A2 L2 A3 l3 F3 U2 F2 U1 F1", false},
    {"mask routine", 0, 0, -1, "A1 L1 A2 L2 A3 L3 U3 F3 U2 F2 U1 F1", true},
};

void ExpectTrace(const char* trace, size_t maskBytes, size_t composedBytes) {
    std::vector<std::string> steps;
    std::string s(trace);
    for (size_t at = 0; at < s.size();) {
        size_t end = s.find(' ', at);
        if (end == std::string::npos) end = s.size();
        steps.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(GmEventCount(), static_cast<int>(steps.size()));
    HGLOBAL handles[4] = {nullptr, nullptr, nullptr, nullptr};
    const GmEvent* ev = GmEvents();
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + " " + steps[i]);
        const char letter = steps[i][0];
        const int block = steps[i][1] - '0';
        const bool ok = letter >= 'A' && letter <= 'Z';
        EXPECT_EQ(ev[i].ok, ok ? 1 : 0);
        switch (letter | 0x20) {
        case 'a':
            EXPECT_EQ(ev[i].op, GM_ALLOC);
            EXPECT_EQ(ev[i].flags, 0x0042u);
            EXPECT_EQ(ev[i].size, block == 3 ? composedBytes : maskBytes);
            handles[block] = ev[i].hMem;
            break;
        case 'l':
            EXPECT_EQ(ev[i].op, GM_LOCK);
            EXPECT_EQ(ev[i].hMem, handles[block]);
            break;
        case 'u':
            EXPECT_EQ(ev[i].op, GM_UNLOCK);
            EXPECT_EQ(ev[i].hMem, handles[block]);
            break;
        case 'f':
            EXPECT_EQ(ev[i].op, GM_FREE);
            EXPECT_EQ(ev[i].hMem, handles[block]);
            break;
        default:
            FAIL() << "bad step";
        }
    }
}

TEST_F(DecoratedTest, EveryFailurePointReleasesWhatItHeld) {
    const DecoratedRequest q = {{37, 3, 2, 30, 20, 0.5f, kGrow, 0x10, 0}, 0x00FFFFFF};
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        GmReset();
        Krm32Reset();
        Krm32().maskResult = c.maskResult;
        DecoratedFrames frames(q);
        GmFailAllocAt(c.failAllocAt);
        GmFailLockAt(c.failLockAt);
        EXPECT_EQ(krDLLApplyEffect(kContext, frames.Frame(), kHostData), -1);
        ExpectTrace(c.trace, 30 * 20, static_cast<size_t>(frames.Pitch()) * 20);
        EXPECT_EQ(Krm32().maskCalls.size(), c.maskCalled ? 1u : 0u);
        EXPECT_TRUE(Krm32().mergeCalls.empty());
        EXPECT_EQ(GmBlocksHeld(), 0);
        EXPECT_EQ(GmLocksHeld(), 0);
        EXPECT_TRUE(frames.OutputUntouched());
    }
}

// An empty region still asks for decoration: its zero-byte box mask gets a
// handle that cannot be locked.
TEST_F(DecoratedTest, EmptyRegionFailsHoldingNothing) {
    const DecoratedRequest cases[] = {
        {{10, 0, 0, 0, 10, 0.5f, kGrow, 0x10, 0}, 0},
        {{10, 2, 3, 5, 0, 0.5f, kShrink, 0, 1}, 0},
    };
    for (const DecoratedRequest& q : cases) {
        SCOPED_TRACE(Describe(q));
        GmReset();
        Krm32Reset();
        DecoratedFrames frames(q);
        EXPECT_EQ(krDLLApplyEffect(kContext, frames.Frame(), kHostData), -1);
        ExpectTrace("A1 l1 F1", 0, 0);
        EXPECT_TRUE(Krm32().order.empty());
        EXPECT_EQ(GmBlocksHeld(), 0);
        EXPECT_EQ(GmLocksHeld(), 0);
        EXPECT_TRUE(frames.OutputUntouched());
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
            const uint8_t* got = frames.Out() + frames.RegionOffset() + static_cast<size_t>(r) * pitch;
            ASSERT_EQ(std::memcmp(got, expected.data() + static_cast<size_t>(r) * pitch,
                                  3 * static_cast<size_t>(q.nWidth)),
                      0)
                << "row " << r;
        }
        EXPECT_EQ(frames.FirstTouchedOutsideRegion(), -1);
    }
}

}  // namespace
