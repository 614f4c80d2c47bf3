// The Windows thread pool behind PoolRunSlices: per call one work object of
// the process's default pool, submitted once for every slice but the first,
// waited for and closed before the call returns. Each callback claims slices
// from the call's counter until none is left, the calling thread too; the
// wait then lets every submitted callback run (those that start late find
// nothing to claim and return at once) and waits for all of them. It does
// not cancel the late ones: under Wine a cancelled callback leaves the pool
// counting a busy worker, and every frame would then start a new thread.
// Nothing here runs in DllMain.
#ifdef _WIN32

#include <windows.h>

#include "platform/thread_pool.h"
#include "platform/thread_pool_test.h"

namespace {

struct PoolCall {
    PoolSliceFn fnSlice;
    void* lpJob;
    LONG nSlices;
    volatile LONG nNextSlice;
    volatile LONG nHelped;  // slices that ran in callbacks
};

// Claims and runs slices until every one is claimed; returns how many ran.
LONG RunClaimed(PoolCall* call) {
    LONG ran = 0;
    for (;;) {
        const LONG k = InterlockedIncrement(&call->nNextSlice) - 1;
        if (k >= call->nSlices) return ran;
        call->fnSlice(call->lpJob, static_cast<int32_t>(k));
        ++ran;
    }
}

VOID CALLBACK SliceCallback(PTP_CALLBACK_INSTANCE lpInstance, PVOID lpContext, PTP_WORK lpWork) {
    (void)lpInstance;
    (void)lpWork;
    PoolCall* call = static_cast<PoolCall*>(lpContext);
    const LONG ran = RunClaimed(call);
    if (ran != 0) InterlockedExchangeAdd(&call->nHelped, ran);
}

#ifdef QV_POOL_TEST_HOOKS
// Test programs that build this file themselves can make the work object
// fail, as when the system has no pool to give.
volatile LONG g_failStart = 0;

PTP_WORK CreateWork(PTP_WORK_CALLBACK fn, PVOID lpContext) {
    if (InterlockedCompareExchange(&g_failStart, 0, 0) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return CreateThreadpoolWork(fn, lpContext, nullptr);
}
#else
PTP_WORK CreateWork(PTP_WORK_CALLBACK fn, PVOID lpContext) {
    return CreateThreadpoolWork(fn, lpContext, nullptr);
}
#endif

}  // namespace

extern "C" int32_t PoolRunSlices(PoolSliceFn fnSlice, void* lpJob, int32_t nSlices,
                                 int32_t nThreads) {
    if (nSlices <= 1 || nThreads <= 1) {
        for (int32_t k = 0; k < nSlices; ++k) fnSlice(lpJob, k);
        return 0;
    }
    const int32_t helpers = (nThreads < nSlices ? nThreads : nSlices) - 1;
    PoolCall call = {fnSlice, lpJob, nSlices, 0, 0};
    PTP_WORK work = CreateWork(SliceCallback, &call);
    if (work == nullptr) {
        // No pool: the frame is still rendered, on this thread alone.
        RunClaimed(&call);
        return 0;
    }
    for (int32_t k = 0; k < helpers; ++k) SubmitThreadpoolWork(work);
    RunClaimed(&call);
    WaitForThreadpoolWorkCallbacks(work, FALSE);
    CloseThreadpoolWork(work);
    return static_cast<int32_t>(call.nHelped);
}

#ifdef QV_POOL_TEST_HOOKS
extern "C" void PoolTestFailStart(int bFail) { InterlockedExchange(&g_failStart, bFail ? 1 : 0); }
#endif

#endif  // _WIN32
