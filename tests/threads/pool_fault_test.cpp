// A process in which no worker thread can be started, from before its first
// frame: every frame must still be rendered, whole and exact, on the calling
// thread, with the result 1.
#include <gtest/gtest.h>

#include <thread>

#include "platform/thread_pool.h"
#include "platform/thread_pool_test.h"
#include "tests/unit/frame_rig.h"

namespace {

struct Where {
    std::thread::id ranOn[POOL_MAX_SLICES];
};

void RecordThread(void* job, int32_t k) {
    static_cast<Where*>(job)->ranOn[k] = std::this_thread::get_id();
}

TEST(NoWorkers, SlicesAllRunOnTheCallingThread) {
    Where where;
    EXPECT_EQ(PoolRunSlices(RecordThread, &where, 8, 8), 0);
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(where.ranOn[k], std::this_thread::get_id());
}

TEST(NoWorkers, LargeFramesAreStillRendered) {
    // Both end points, both directions, and a decorated frame's composition.
    const uint32_t progress[] = {kP0, kP1, kPHalf, kP03, kPBelow1};
    for (const uint32_t dir : {EFF_DIR_GROW, EFF_DIR_SHRINK}) {
        for (const uint32_t p : progress) {
            FrameCase c;
            c.name = "no workers";
            c.biWidth = 641;
            c.nLeft = 3;
            c.nTop = 1;
            c.nWidth = 637;
            c.nHeight = 487;
            c.progressBits = p;
            c.dwFlags = dir;
            const RigResult r = RunCase(c, p ^ dir);
            EXPECT_EQ(r.result, 1);
            EXPECT_TRUE(MatchesModel(r)) << std::hex << "progress 0x" << p << " flags 0x" << dir;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    PoolTestFailStart(1);
    PoolSetWorkerLimit(4);
    return RUN_ALL_TESTS();
}
