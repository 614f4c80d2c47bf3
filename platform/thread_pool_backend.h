// What a pool backend gives the one front (thread_pool.cpp): the native
// std::thread pool (thread_pool_native.cpp) or the Windows system pool
// (thread_pool_win.cpp). Only one of them is built into a program.
#ifndef QUORVANDINE_PLATFORM_THREAD_POOL_BACKEND_H
#define QUORVANDINE_PLATFORM_THREAD_POOL_BACKEND_H

#include "platform/thread_pool.h"

#ifdef __cplusplus
extern "C" {
#endif

// Runs every slice of the call, on the calling thread and on at most
// `helpers` (1 to POOL_MAX_SLICES - 1) helper threads, and returns when all
// have returned: how many ran on helpers. Returns -1, having run nothing,
// when no helper can be had.
int32_t PoolBackendRun(PoolSliceFn run, void* job, int32_t slices, int32_t helpers);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_PLATFORM_THREAD_POOL_BACKEND_H
