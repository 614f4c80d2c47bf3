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

#include "platform/thread_pool_backend.h"
#include "platform/thread_pool_test.h"

namespace {

// How long a worker looks for work before it sleeps, and how long a caller
// looks for its slices to finish before it sleeps.
constexpr auto kWorkerSpin = std::chrono::microseconds(300);
constexpr auto kCallerSpin = std::chrono::microseconds(2000);

struct PoolCall {
    PoolSliceFn run;
    void* job;
    uint64_t id;         // never the same for two calls of the process
    int32_t maxHelpers;  // workers that may take slices of it (under the lock)
    int32_t joined;      // workers that have (under the lock)
    int32_t slices;
    int32_t nextSlice;                // the next slice to claim (under the lock)
    int32_t helped;                   // slices that ran on workers (under the lock)
    std::atomic<int32_t> unfinished;  // slices that have not returned
    PoolCall* next;                   // the next call on the list
};

struct Pool {
    std::mutex mutex;
    std::condition_variable workQueued;
    std::condition_variable sliceDone;
    PoolCall* first = nullptr;       // calls with slices left to claim
    std::atomic<int32_t> queued{0};  // calls on the list, for the workers' look
    uint64_t nextId = 1;
    int32_t workers = 0;
    int32_t sleeping = 0;                     // workers waiting on workQueued
    std::atomic<int32_t> callersSleeping{0};  // callers waiting on sliceDone
    bool failStart = false;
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
    const int32_t k = call->nextSlice++;
    if (call->nextSlice == call->slices) {
        PoolCall** link = &pool->first;
        while (*link != call) link = &(*link)->next;
        *link = call->next;
        pool->queued.fetch_sub(1, std::memory_order_relaxed);
    }
    return k;
}

// Runs slice k of `call` and reports it done. After the count reaches 0 the
// caller may return at once: `call` is not touched again, and a caller that
// sleeps is woken through the pool. (The count and the sleepers are both
// sequentially consistent: either the caller sees the count at 0 before it
// sleeps, or this sees it asleep.)
void RunSlice(Pool* pool, PoolCall* call, int32_t k) {
    call->run(call->job, k);
    if (call->unfinished.fetch_sub(1) == 1 && pool->callersSleeping.load() != 0) {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->sliceDone.notify_all();
    }
}

// The first call on the list a worker may take a slice of (the lock held):
// one it already helps (lastId), or one that has room for another helper.
PoolCall* FindCall(Pool* pool, uint64_t lastId) {
    for (PoolCall* call = pool->first; call != nullptr; call = call->next) {
        if (call->id == lastId || call->joined < call->maxHelpers) return call;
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
            while (pool->queued.load(std::memory_order_relaxed) == 0 &&
                   std::chrono::steady_clock::now() < until) {
                for (int i = 0; i < 64; ++i) Relax();
            }
            lock.lock();
            ++pool->sleeping;
            pool->workQueued.wait(lock, [pool, lastId, &call] {
                call = FindCall(pool, lastId);
                return call != nullptr;
            });
            --pool->sleeping;
        }
        if (call->id != lastId) {
            ++call->joined;
            lastId = call->id;
        }
        const int32_t k = ClaimSlice(pool, call);
        ++call->helped;
        lock.unlock();
        RunSlice(pool, call, k);
        lock.lock();
    }
}

// Starts workers until there are `wanted` (the lock held); false when not one
// is running.
bool StartWorkers(Pool* pool, int32_t wanted) {
    while (pool->workers < wanted) {
        try {
            if (pool->failStart) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            std::thread(WorkerMain, pool).detach();
        } catch (const std::system_error&) {
            break;
        }
        ++pool->workers;
    }
    return pool->workers > 0;
}

}  // namespace

extern "C" int32_t PoolBackendRun(PoolSliceFn run, void* job, int32_t slices, int32_t helpers) {
    Pool* pool = ThePool();
    std::unique_lock<std::mutex> lock(pool->mutex);
    if (!StartWorkers(pool, helpers)) return -1;
    PoolCall call;
    call.run = run;
    call.job = job;
    call.id = pool->nextId++;
    call.maxHelpers = helpers;
    call.joined = 0;
    call.slices = slices;
    call.nextSlice = 0;
    call.helped = 0;
    call.unfinished.store(slices, std::memory_order_relaxed);
    call.next = nullptr;
    PoolCall** link = &pool->first;
    while (*link != nullptr) link = &(*link)->next;
    *link = &call;
    pool->queued.fetch_add(1, std::memory_order_relaxed);
    // Workers that are awake (looking, or busy and about to look) will find
    // the call; sleeping ones are woken only for the slices those leave. (A
    // worker about to sleep looks at the list once more under the lock.)
    int32_t wake = helpers - (pool->workers - pool->sleeping);
    if (wake > pool->sleeping) wake = pool->sleeping;
    // The calling thread takes slices too, from the first on.
    int32_t k = ClaimSlice(pool, &call);
    lock.unlock();
    for (int32_t i = 0; i < wake; ++i) pool->workQueued.notify_one();
    for (;;) {
        RunSlice(pool, &call, k);
        lock.lock();
        if (call.nextSlice == call.slices) break;
        k = ClaimSlice(pool, &call);
        lock.unlock();
    }
    const int32_t helped = call.helped;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kCallerSpin;
    while (call.unfinished.load(std::memory_order_acquire) != 0 &&
           std::chrono::steady_clock::now() < until) {
        Relax();
    }
    if (call.unfinished.load(std::memory_order_acquire) != 0) {
        lock.lock();
        pool->callersSleeping.fetch_add(1);
        pool->sliceDone.wait(lock, [&call] { return call.unfinished.load() == 0; });
        pool->callersSleeping.fetch_sub(1);
    }
    return helped;
}

extern "C" void PoolTestFailStart(int fail) {
    Pool* pool = ThePool();
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->failStart = fail != 0;
}
