// A test main that runs a suite of frame tests with every frame cut into
// slices rendered at once: `--slices=N` (4 when not given) sets the worker
// limit to N and has frames of any size sliced, so the suite's own tables,
// sweeps and in-place and decorated cases must come out byte for byte as
// with one thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/thread_pool.h"
#include "platform/thread_pool_test.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int slices = 4;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--slices=", 9) == 0) slices = std::atoi(argv[i] + 9);
    }
    if (slices < 1 || slices > POOL_MAX_SLICES) {
        std::fprintf(stderr, "%s: --slices=N takes 1 to %d\n", argv[0], POOL_MAX_SLICES);
        return 2;
    }
    PoolSetWorkerLimit(slices);
    PoolTestSliceSmallFrames(1);
    return RUN_ALL_TESTS();
}
