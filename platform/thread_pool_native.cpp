// The native thread pool: a few std::thread workers, made when a call first
// needs them and kept until the process ends. Calls queue on one list; a
// worker or the calling thread claims a call's next slice under the lock and
// runs it outside. A call is off the list once its last slice is claimed, and
// its caller returns only when every slice has reported back, so nothing
// refers to it afterwards.
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/thread_pool.h"
#include "platform/thread_pool_test.h"

namespace {

struct PoolCall {
    PoolSliceFn fnSlice;
    void* lpJob;
    int32_t nSlices;
    int32_t nNextSlice;   // the next slice to claim
    int32_t nUnfinished;  // slices claimed or not that have not returned
    int32_t nHelped;      // slices that ran on workers
    PoolCall* lpNext;     // the next call on the list
};

struct Pool {
    std::mutex mutex;
    std::condition_variable workQueued;
    std::condition_variable sliceDone;
    PoolCall* lpFirst = nullptr;  // calls with slices left to claim
    int32_t nWorkers = 0;
};

// Made on first use and never destroyed: workers may still be waiting on it
// while the process exits.
Pool* g_pool = nullptr;
std::once_flag g_poolOnce;
bool g_failStart = false;

Pool* ThePool() {
    std::call_once(g_poolOnce, [] { g_pool = new Pool(); });
    return g_pool;
}

// Claims the next slice of `call` (the lock held); takes the call off the
// list with its last slice.
int32_t ClaimSlice(Pool* pool, PoolCall* call) {
    const int32_t k = call->nNextSlice++;
    if (call->nNextSlice == call->nSlices) {
        PoolCall** link = &pool->lpFirst;
        while (*link != call) link = &(*link)->lpNext;
        *link = call->lpNext;
    }
    return k;
}

// Runs slice k of `call` outside the lock and reports it done (the lock held
// on entry and on return). The caller is woken under the lock, so that it
// cannot return, and its call go, before this is done with it.
void RunSlice(Pool* pool, PoolCall* call, int32_t k, std::unique_lock<std::mutex>* lock) {
    lock->unlock();
    call->fnSlice(call->lpJob, k);
    lock->lock();
    if (--call->nUnfinished == 0) pool->sliceDone.notify_all();
}

void WorkerMain(Pool* pool) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        pool->workQueued.wait(lock, [pool] { return pool->lpFirst != nullptr; });
        PoolCall* call = pool->lpFirst;
        const int32_t k = ClaimSlice(pool, call);
        ++call->nHelped;
        RunSlice(pool, call, k, &lock);
    }
}

// Starts workers until there are `wanted` (the lock held); false when not one
// is running.
bool StartWorkers(Pool* pool, int32_t wanted) {
    while (pool->nWorkers < wanted) {
        try {
            if (g_failStart) {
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

extern "C" int32_t PoolRunSlices(PoolSliceFn fnSlice, void* lpJob, int32_t nSlices) {
    if (nSlices <= 1) {
        if (nSlices == 1) fnSlice(lpJob, 0);
        return 0;
    }
    Pool* pool = ThePool();
    std::unique_lock<std::mutex> lock(pool->mutex);
    if (!StartWorkers(pool, nSlices - 1 < POOL_MAX_SLICES ? nSlices - 1 : POOL_MAX_SLICES - 1)) {
        lock.unlock();
        for (int32_t k = 0; k < nSlices; ++k) fnSlice(lpJob, k);
        return 0;
    }
    PoolCall call = {fnSlice, lpJob, nSlices, 0, nSlices, 0, nullptr};
    PoolCall** link = &pool->lpFirst;
    while (*link != nullptr) link = &(*link)->lpNext;
    *link = &call;
    if (nSlices - 1 >= pool->nWorkers) {
        pool->workQueued.notify_all();
    } else {
        for (int32_t k = 1; k < nSlices; ++k) pool->workQueued.notify_one();
    }
    // The calling thread takes slices too, from the first on.
    while (call.nNextSlice < call.nSlices) {
        RunSlice(pool, &call, ClaimSlice(pool, &call), &lock);
    }
    pool->sliceDone.wait(lock, [&call] { return call.nUnfinished == 0; });
    return call.nHelped;
}

extern "C" void PoolTestFailStart(int bFail) {
    Pool* pool = ThePool();
    std::lock_guard<std::mutex> lock(pool->mutex);
    g_failStart = bFail != 0;
}
