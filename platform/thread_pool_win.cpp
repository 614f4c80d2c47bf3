// The Windows thread pool behind PoolRunSlices: per call one work object of
// the process's default pool, submitted once for every helper thread the
// call may have, waited for and closed before the call returns. Each
// callback claims slices from the call's counter until none is left, the
// calling thread too; the calling thread then looks a short while for the
// callbacks to finish (those that start late find nothing to claim and
// return at once) and waits for all of them in the pool's wait. It does not
// cancel the late ones: under Wine a cancelled callback leaves the pool
// counting a busy worker, and every frame would then start a new thread.
// Nothing here runs in DllMain.
//
// The pool's calls are looked up in KERNEL32 on every call that has helpers,
// not imported: the module then loads on Windows before Vista, which has no
// such pool, and keeps nothing between calls. Where a call is missing, or
// the work object cannot be made, PoolBackendRun runs nothing and the front
// renders every slice on the calling thread.
#ifdef _WIN32

#include <windows.h>

#include "platform/thread_pool_backend.h"
#include "platform/thread_pool_test.h"

namespace {

struct PoolCall {
    PoolSliceFn run;
    void* job;
    LONG slices;
    volatile LONG nextSlice;
    volatile LONG helped;         // slices that ran in callbacks
    volatile LONG callbacksDone;  // callbacks past their last use of the call
};

// How long the calling thread looks for the callbacks to finish before it
// sleeps in the pool's wait: waking it from there takes as long as a slice
// of a small frame.
const double kCallerSpinSeconds = 0.002;

// Claims and runs slices until every one is claimed; returns how many ran.
LONG RunClaimed(PoolCall* call) {
    LONG ran = 0;
    for (;;) {
        const LONG k = InterlockedIncrement(&call->nextSlice) - 1;
        if (k >= call->slices) return ran;
        call->run(call->job, static_cast<int32_t>(k));
        ++ran;
    }
}

VOID CALLBACK SliceCallback(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WORK work) {
    (void)instance;
    (void)work;
    PoolCall* call = static_cast<PoolCall*>(context);
    const LONG ran = RunClaimed(call);
    if (ran != 0) InterlockedExchangeAdd(&call->helped, ran);
    // The last touch of the call: the caller may go on from here (it still
    // waits for this callback to return before it closes the work).
    InterlockedIncrement(&call->callbacksDone);
}

// Spins until `helpers` callbacks are done or a short while has passed.
void AwaitCallbacks(PoolCall* call, LONG helpers) {
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    const LONGLONG limit =
        static_cast<LONGLONG>(kCallerSpinSeconds * static_cast<double>(freq.QuadPart));
    while (InterlockedCompareExchange(&call->callbacksDone, 0, 0) < helpers) {
        for (int i = 0; i < 32; ++i) YieldProcessor();
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart > limit) return;
    }
}

// The system pool's calls, as KERNEL32 exports them from Vista on.
struct PoolApi {
    PTP_WORK(WINAPI* create)(PTP_WORK_CALLBACK, PVOID, PTP_CALLBACK_ENVIRON);
    VOID(WINAPI* submit)(PTP_WORK);
    VOID(WINAPI* wait)(PTP_WORK, BOOL);
    VOID(WINAPI* close)(PTP_WORK);
};

#ifdef QV_POOL_TEST_HOOKS
// Test programs that build this file themselves can make the work object
// fail, as when the system has no pool to give. (A look-up that fails, as
// before Vista, is a host's to make: it steers the module's GetProcAddress.)
volatile LONG g_failStart = 0;

bool StartFails() {
    if (InterlockedCompareExchange(&g_failStart, 0, 0) == 0) return false;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}
#else
bool StartFails() { return false; }
#endif

template <typename Fn>
bool Resolve(HMODULE kernel, const char* name, Fn* fn) {
    const FARPROC proc = GetProcAddress(kernel, name);
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
    return proc != nullptr;
}

// True when every call of the pool was found.
bool LookUpPool(PoolApi* api) {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return false;
    // Every look-up is made, so none is skipped by a short circuit that a
    // later edit could get wrong; the answer is whether all four were found.
    const bool create = Resolve(kernel, "CreateThreadpoolWork", &api->create);
    const bool submit = Resolve(kernel, "SubmitThreadpoolWork", &api->submit);
    const bool wait = Resolve(kernel, "WaitForThreadpoolWorkCallbacks", &api->wait);
    const bool close = Resolve(kernel, "CloseThreadpoolWork", &api->close);
    return create && submit && wait && close;
}

}  // namespace

extern "C" int32_t PoolBackendRun(PoolSliceFn run, void* job, int32_t slices, int32_t helpers) {
    PoolApi api;
    if (!LookUpPool(&api) || StartFails()) return -1;
    PoolCall call = {run, job, slices, 0, 0, 0};
    PTP_WORK work = api.create(SliceCallback, &call, nullptr);
    if (work == nullptr) return -1;
    for (int32_t k = 0; k < helpers; ++k) api.submit(work);
    RunClaimed(&call);
    AwaitCallbacks(&call, helpers);
    // Callbacks still running a slice (or not yet started) are waited for
    // here: nothing of the call may outlive it.
    api.wait(work, FALSE);
    api.close(work);
    return static_cast<int32_t>(call.helped);
}

#ifdef QV_POOL_TEST_HOOKS
extern "C" void PoolTestFailStart(int fail) { InterlockedExchange(&g_failStart, fail ? 1 : 0); }
#endif

#endif  // _WIN32
