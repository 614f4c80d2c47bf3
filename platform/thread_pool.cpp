// The pools' one front: the shortcut for calls that use one thread, the cap
// on helpers, and the fall-back to the calling thread alone; the backend
// only runs calls that have helpers.
#include "platform/thread_pool.h"

#include "platform/thread_pool_backend.h"

extern "C" int32_t PoolRunSlices(PoolSliceFn run, void* job, int32_t slices, int32_t threads) {
    int32_t helpers = (threads < slices ? threads : slices) - 1;
    if (helpers > POOL_MAX_SLICES - 1) helpers = POOL_MAX_SLICES - 1;
    if (helpers >= 1) {
        const int32_t helped = PoolBackendRun(run, job, slices, helpers);
        if (helped >= 0) return helped;
    }
    // One thread, or no helper to be had: every slice here, in order.
    for (int32_t k = 0; k < slices; ++k) run(job, k);
    return 0;
}
