// The native thread pool: a few std::thread workers, made when a call first
// needs them and kept until the process ends. Calls queue on one list; a
// worker or the calling thread claims a call's next slice under the lock and
// runs it outside. A call is off the list once its last slice is claimed, and
// its caller returns only when every slice has reported back, so nothing
// refers to it afterwards.
//
// Waking a sleeping thread costs tens of microseconds, as much as a whole
// slice of a small frame: a worker that has just run a slice keeps looking
// for the next call for a short while before it sleeps, and a caller waits
// for its last slices the same way, so frames that follow each other (a host
// rendering a clip) find the workers awake.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/thread_pool.h"
#include "platform/thread_pool_test.h"

namespace {

// How long a worker looks for work before it sleeps, and how long a caller
// looks for its slices to finish before it sleeps.
constexpr auto kWorkerSpin = std::chrono::microseconds(300);
constexpr auto kCallerSpin = std::chrono::microseconds(2000);

struct PoolCall {
    PoolSliceFn fnSlice;
    void* lpJob;
    uint64_t id;          // never the same for two calls of the process
    int32_t nMaxHelpers;  // workers that may take slices of it (under the lock)
    int32_t nJoined;      // workers that have (under the lock)
    int32_t nSlices;
    int32_t nNextSlice;                // the next slice to claim (under the lock)
    int32_t nHelped;                   // slices that ran on workers (under the lock)
    std::atomic<int32_t> nUnfinished;  // slices that have not returned
    PoolCall* lpNext;                  // the next call on the list
};

struct Pool {
    std::mutex mutex;
    std::condition_variable workQueued;
    std::condition_variable sliceDone;
    PoolCall* lpFirst = nullptr;      // calls with slices left to claim
    std::atomic<int32_t> nQueued{0};  // calls on the list, for the workers' look
    uint64_t nNextId = 1;
    int32_t nWorkers = 0;
    int32_t nSleeping = 0;                     // workers waiting on workQueued
    std::atomic<int32_t> nCallersSleeping{0};  // callers waiting on sliceDone
    bool bFailStart = false;
};

// Made on first use and never destroyed: workers may still be waiting on it
// while the process exits.
Pool* g_pool = nullptr;
std::once_flag g_poolOnce;

Pool* ThePool() {
    std::call_once(g_poolOnce, [] { g_pool = new Pool(); });
    return g_pool;
}

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Claims the next slice of `call` (the lock held); takes the call off the
// list with its last slice.
int32_t ClaimSlice(Pool* pool, PoolCall* call) {
    const int32_t k = call->nNextSlice++;
    if (call->nNextSlice == call->nSlices) {
        PoolCall** link = &pool->lpFirst;
        while (*link != call) link = &(*link)->lpNext;
        *link = call->lpNext;
        pool->nQueued.fetch_sub(1, std::memory_order_relaxed);
    }
    return k;
}

// Runs slice k of `call` and reports it done. After the count reaches 0 the
// caller may return at once: `call` is not touched again, and a caller that
// sleeps is woken through the pool. (The count and the sleepers are both
// sequentially consistent: either the caller sees the count at 0 before it
// sleeps, or this sees it asleep.)
void RunSlice(Pool* pool, PoolCall* call, int32_t k) {
    call->fnSlice(call->lpJob, k);
    if (call->nUnfinished.fetch_sub(1) == 1 && pool->nCallersSleeping.load() != 0) {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->sliceDone.notify_all();
    }
}

// The first call on the list a worker may take a slice of (the lock held):
// one it already helps (lastId), or one that has room for another helper.
PoolCall* FindCall(Pool* pool, uint64_t lastId) {
    for (PoolCall* call = pool->lpFirst; call != nullptr; call = call->lpNext) {
        if (call->id == lastId || call->nJoined < call->nMaxHelpers) return call;
    }
    return nullptr;
}

void WorkerMain(Pool* pool) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    uint64_t lastId = 0;  // the call this worker last took a slice of
    for (;;) {
        PoolCall* call = FindCall(pool, lastId);
        if (call == nullptr) {
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kWorkerSpin;
            while (pool->nQueued.load(std::memory_order_relaxed) == 0 &&
                   std::chrono::steady_clock::now() < until) {
                for (int i = 0; i < 64; ++i) Relax();
            }
            lock.lock();
            ++pool->nSleeping;
            pool->workQueued.wait(lock, [pool, lastId, &call] {
                call = FindCall(pool, lastId);
                return call != nullptr;
            });
            --pool->nSleeping;
        }
        if (call->id != lastId) {
            ++call->nJoined;
            lastId = call->id;
        }
        const int32_t k = ClaimSlice(pool, call);
        ++call->nHelped;
        lock.unlock();
        RunSlice(pool, call, k);
        lock.lock();
    }
}

// Starts workers until there are `wanted` (the lock held); false when not one
// is running.
bool StartWorkers(Pool* pool, int32_t wanted) {
    while (pool->nWorkers < wanted) {
        try {
            if (pool->bFailStart) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            std::thread(WorkerMain, pool).detach();
        } catch (const std::system_error&) {
            break;
        }
        ++pool->nWorkers;
    }
    return pool->nWorkers > 0;
}

}  // namespace

extern "C" int32_t PoolRunSlices(PoolSliceFn fnSlice, void* lpJob, int32_t nSlices,
                                 int32_t nThreads) {
    if (nSlices <= 1 || nThreads <= 1) {
        for (int32_t k = 0; k < nSlices; ++k) fnSlice(lpJob, k);
        return 0;
    }
    int32_t helpers = (nThreads < nSlices ? nThreads : nSlices) - 1;
    if (helpers > POOL_MAX_SLICES - 1) helpers = POOL_MAX_SLICES - 1;
    Pool* pool = ThePool();
    std::unique_lock<std::mutex> lock(pool->mutex);
    if (!StartWorkers(pool, helpers)) {
        lock.unlock();
        for (int32_t k = 0; k < nSlices; ++k) fnSlice(lpJob, k);
        return 0;
    }
    PoolCall call;
    call.fnSlice = fnSlice;
    call.lpJob = lpJob;
    call.id = pool->nNextId++;
    call.nMaxHelpers = helpers;
    call.nJoined = 0;
    call.nSlices = nSlices;
    call.nNextSlice = 0;
    call.nHelped = 0;
    call.nUnfinished.store(nSlices, std::memory_order_relaxed);
    call.lpNext = nullptr;
    PoolCall** link = &pool->lpFirst;
    while (*link != nullptr) link = &(*link)->lpNext;
    *link = &call;
    pool->nQueued.fetch_add(1, std::memory_order_relaxed);
    // Workers that are awake (looking, or busy and about to look) will find
    // the call; sleeping ones are woken only for the slices those leave. (A
    // worker about to sleep looks at the list once more under the lock.)
    int32_t wake = helpers - (pool->nWorkers - pool->nSleeping);
    if (wake > pool->nSleeping) wake = pool->nSleeping;
    // The calling thread takes slices too, from the first on.
    int32_t k = ClaimSlice(pool, &call);
    lock.unlock();
    for (int32_t i = 0; i < wake; ++i) pool->workQueued.notify_one();
    for (;;) {
        RunSlice(pool, &call, k);
        lock.lock();
        if (call.nNextSlice == call.nSlices) break;
        k = ClaimSlice(pool, &call);
        lock.unlock();
    }
    const int32_t helped = call.nHelped;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kCallerSpin;
    while (call.nUnfinished.load(std::memory_order_acquire) != 0 &&
           std::chrono::steady_clock::now() < until) {
        Relax();
    }
    if (call.nUnfinished.load(std::memory_order_acquire) != 0) {
        lock.lock();
        pool->nCallersSleeping.fetch_add(1);
        pool->sliceDone.wait(lock, [&call] { return call.nUnfinished.load() == 0; });
        pool->nCallersSleeping.fetch_sub(1);
    }
    return helped;
}

extern "C" void PoolTestFailStart(int bFail) {
    Pool* pool = ThePool();
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->bFailStart = bFail != 0;
}
