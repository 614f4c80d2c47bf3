// The slice pool on its own, the worker policy, and a host's many threads
// rendering their own frames through krDLLApplyEffect at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "platform/thread_pool.h"
#include "tests/unit/frame_rig.h"

namespace {

// One call's record of its slices: how often each ran, and on which thread.
struct SliceLog {
    std::atomic<int32_t> runs[POOL_MAX_SLICES];
    std::thread::id ranOn[POOL_MAX_SLICES];
    std::atomic<int32_t> finished{0};
    int32_t lagMicros = 0;  // slices other than the first take about this long
    SliceLog() {
        for (auto& r : runs) r.store(0);
    }
};

void LogSlice(void* job, int32_t k) {
    SliceLog* log = static_cast<SliceLog*>(job);
    if (k != 0 && log->lagMicros > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(log->lagMicros));
    }
    log->ranOn[k] = std::this_thread::get_id();
    log->runs[k].fetch_add(1);
    log->finished.fetch_add(1);
}

TEST(SlicePool, EverySliceRunsOnceAndAllAreDoneOnReturn) {
    PoolSetWorkerLimit(8);
    for (const int32_t n : {1, 2, 3, 5, 8, 17, POOL_MAX_SLICES}) {
        SliceLog log;
        log.lagMicros = 300;  // the last slices still run when the caller runs out
        // More threads than slices, and more than the pool has: each slice once.
        PoolRunSlices(LogSlice, &log, n, n == POOL_MAX_SLICES ? 1000 : n);
        // Nothing may still be running: every slice has finished at return.
        EXPECT_EQ(log.finished.load(), n) << n << " slices";
        for (int32_t k = 0; k < POOL_MAX_SLICES; ++k) {
            EXPECT_EQ(log.runs[k].load(), k < n ? 1 : 0) << "slice " << k << " of " << n;
        }
    }
    PoolSetWorkerLimit(0);
}

TEST(SlicePool, NoMoreThreadsThanAskedFor) {
    for (const int32_t threads : {2, 3, 5}) {
        SliceLog log;
        log.lagMicros = 200;  // long enough for idle workers to come looking
        PoolRunSlices(LogSlice, &log, 40, threads);
        EXPECT_EQ(log.finished.load(), 40);
        std::vector<std::thread::id> seen;
        for (int32_t k = 0; k < 40; ++k) {
            if (std::find(seen.begin(), seen.end(), log.ranOn[k]) == seen.end()) {
                seen.push_back(log.ranOn[k]);
            }
        }
        EXPECT_LE(static_cast<int32_t>(seen.size()), threads);
        EXPECT_GE(seen.size(), 2u) << "the slices ran on the calling thread alone";
    }
}

// Slice 0 runs on the calling thread and waits for slice 1: it can only
// finish if slice 1 runs on another thread at the same time.
struct Rendezvous {
    std::atomic<bool> secondDone{false};
    std::atomic<bool> timedOut{false};
    std::thread::id ranOn[2];
};

void MeetSlice(void* job, int32_t k) {
    Rendezvous* r = static_cast<Rendezvous*>(job);
    r->ranOn[k] = std::this_thread::get_id();
    if (k == 1) {
        r->secondDone.store(true);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!r->secondDone.load()) {
        if (std::chrono::steady_clock::now() > until) {
            r->timedOut.store(true);
            return;
        }
        std::this_thread::yield();
    }
}

TEST(SlicePool, SlicesRunAtOnceTheCallerTakingTheFirst) {
    for (int i = 0; i < 50; ++i) {
        Rendezvous r;
        const int32_t helped = PoolRunSlices(MeetSlice, &r, 2, 2);
        ASSERT_FALSE(r.timedOut.load()) << "the second slice never ran beside the first";
        EXPECT_EQ(helped, 1);
        EXPECT_EQ(r.ranOn[0], std::this_thread::get_id());
        EXPECT_NE(r.ranOn[1], std::this_thread::get_id());
    }
}

TEST(SlicePool, ManyCallersAtOnceEachGetTheirOwnSlices) {
    PoolSetWorkerLimit(4);
    constexpr int kCallers = 8;
    std::atomic<int> bad{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([t, &bad] {
            for (int i = 0; i < 300; ++i) {
                SliceLog log;
                log.lagMicros = (i % 7 == 0) ? 50 : 0;
                const int32_t n = 2 + (t + i) % 7;
                PoolRunSlices(LogSlice, &log, n, n);
                bool ok = log.finished.load() == n;
                for (int32_t k = 0; k < POOL_MAX_SLICES; ++k) {
                    ok = ok && log.runs[k].load() == (k < n ? 1 : 0);
                }
                if (!ok) bad.fetch_add(1);
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(bad.load(), 0);
    PoolSetWorkerLimit(0);
}

// One thread per whole 128 KiB of output (never rounded up), none below
// 256 KiB, no more than the limit and no more than one per row.
TEST(WorkerPolicy, ThreadsFollowTheOutputsSize) {
    struct Case {
        int32_t limit;
        size_t bytes;
        int32_t rows;
        int32_t threads;
    };
    const size_t kib = 1024;
    const Case cases[] = {
        {4, POOL_MIN_THREADED_BYTES - 1, 1000, 1},
        {4, POOL_MIN_THREADED_BYTES, 1000, 2},
        {4, 300 * kib, 1000, 2},  // 2.3 slices' worth: two threads, not three
        {4, 383 * kib, 1000, 2},
        {4, 384 * kib, 1000, 3},
        {4, 511 * kib, 1000, 3},
        {4, 512 * kib, 1000, 4},
        {8, 1000 * kib, 1000, 7},
        {4, size_t{720} * 480 * 3, 480, 4},
        {4, size_t{3840} * 2160 * 3, 2160, 4},  // the limit holds
        {64, size_t{3840} * 2160 * 3, 2160, 64},
        {4, size_t{1} << 30, 1, 1},  // one row is never cut
        {4, size_t{1} << 30, 3, 3},  // at most one thread per row
        {1, size_t{3840} * 2160 * 3, 2160, 1},
    };
    for (const Case& k : cases) {
        PoolSetWorkerLimit(k.limit);
        EXPECT_EQ(PoolThreadsFor(k.bytes, k.rows), k.threads)
            << k.bytes << " bytes in " << k.rows << " rows, limit " << k.limit;
    }
    PoolSetWorkerLimit(1000);
    EXPECT_EQ(PoolWorkerLimit(), POOL_MAX_SLICES);
    PoolSetWorkerLimit(0);
}

// Without QUORVANDINE_THREADS: at most 4, and no more than the processors
// this process may use. With it: that number. Either way, read once.
TEST(WorkerPolicy, EnvironmentIsReadOnce) {
    PoolSetWorkerLimit(0);
    const char* env = std::getenv("QUORVANDINE_THREADS");
    const int32_t first = PoolWorkerLimit();
    if (env != nullptr) {
        EXPECT_EQ(first, std::atoi(env));
    } else {
        EXPECT_GE(first, 1);
        EXPECT_LE(first, 4);
        const unsigned cores = std::thread::hardware_concurrency();
        if (cores > 0) {
            EXPECT_LE(first, static_cast<int32_t>(cores));
        }
    }
    setenv("QUORVANDINE_THREADS", first == 7 ? "6" : "7", 1);
    EXPECT_EQ(PoolWorkerLimit(), first);
    PoolSetWorkerLimit(2);
    EXPECT_EQ(PoolWorkerLimit(), 2) << "the tools' setting goes over the environment";
    PoolSetWorkerLimit(0);
    EXPECT_EQ(PoolWorkerLimit(), first);
    if (env != nullptr) {
        setenv("QUORVANDINE_THREADS", env, 1);
    } else {
        unsetenv("QUORVANDINE_THREADS");
    }
}

// Hosts render several frames at once, each on a thread of its own, and
// each of those frames is sliced over the same workers.
TEST(HostThreads, FramesRenderedAtOnceAreEachExact) {
    PoolSetWorkerLimit(4);
    constexpr int kHostThreads = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kHostThreads; ++t) {
        hosts.emplace_back([t, &failures] {
            std::mt19937 rng(7000 + t);
            for (int i = 0; i < 12; ++i) {
                FrameCase c;
                c.name = "host";
                c.biWidth = 300 + static_cast<int32_t>(rng() % 120);
                c.nLeft = static_cast<int32_t>(rng() % 9);
                c.nTop = static_cast<int32_t>(rng() % 5);
                c.nWidth = c.biWidth - c.nLeft - static_cast<int32_t>(rng() % 5);
                c.nHeight = 230 + static_cast<int32_t>(rng() % 61);  // above the threshold
                const uint32_t progress[] = {kP0, kP1, kPHalf, kP03, kP07, kPBelow1, kP0001};
                c.progressBits = (i % 3 == 0) ? progress[rng() % 7] : RandomProgressBits(rng);
                c.dwFlags = (rng() & 1) ? EFF_DIR_GROW : EFF_DIR_SHRINK;
                const RigResult r = RunCase(c, static_cast<uint32_t>(t * 100 + i));
                if (!MatchesModel(r)) failures.fetch_add(1);
            }
        });
    }
    for (auto& h : hosts) h.join();
    EXPECT_EQ(failures.load(), 0);
    PoolSetWorkerLimit(0);
}

// A call gets no more threads than it asked for even when the pool has
// more workers awake, looking for work: each call of two threads right
// after one of eight, which leaves seven workers spinning.
TEST(SlicePool, AwakeWorkersTakeNoMoreThanTheCallAsked) {
    PoolSetWorkerLimit(8);
    int32_t most = 0;
    for (int round = 0; round < 40; ++round) {
        SliceLog wide;
        PoolRunSlices(LogSlice, &wide, 16, 8);
        SliceLog log;
        log.lagMicros = 100;
        PoolRunSlices(LogSlice, &log, 24, 2);
        std::vector<std::thread::id> seen;
        for (int32_t k = 0; k < 24; ++k) {
            if (std::find(seen.begin(), seen.end(), log.ranOn[k]) == seen.end()) {
                seen.push_back(log.ranOn[k]);
            }
        }
        most = std::max(most, static_cast<int32_t>(seen.size()));
    }
    EXPECT_LE(most, 2) << "a call of 2 threads ran on " << most;
    PoolSetWorkerLimit(0);
}

// By default no more threads than the processors the process may run on:
// run under `taskset` with QV_EXPECT_DEFAULT_WORKERS set to what that
// leaves (the processors given, at most 4), without QUORVANDINE_THREADS.
TEST(WorkerPolicy, DefaultFollowsTheProcessorsAllowed) {
    const char* expect = std::getenv("QV_EXPECT_DEFAULT_WORKERS");
    if (expect == nullptr) GTEST_SKIP() << "run under taskset by CTest";
    ASSERT_EQ(std::getenv("QUORVANDINE_THREADS"), nullptr);
    PoolSetWorkerLimit(0);
    EXPECT_EQ(PoolWorkerLimit(), std::atoi(expect));
}

}  // namespace
