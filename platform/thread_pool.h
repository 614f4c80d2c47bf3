// Slices of one frame run at once: the calling thread and a few helpers.
//
// Natively the helpers are a small pool of threads of our own, made on first
// use and kept for the life of the process. In the Windows DLL they come from
// the system thread pool, one work object per call, closed before the call
// returns: nothing of ours is left running or queued once PoolRunSlices has
// returned, so the host may unload the module at any time. Where no helper
// can be had, every slice runs on the calling thread, one after another.
#ifndef QUORVANDINE_PLATFORM_THREAD_POOL_H
#define QUORVANDINE_PLATFORM_THREAD_POOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The most slices a call is cut into, and the most threads it runs on.
#define POOL_MAX_SLICES 64

// Renders slice `slice` (0-based) of `job`.
typedef void (*PoolSliceFn)(void* job, int32_t slice);

// Runs run(job, k) once for every k in [0, slices) on at most `threads`
// threads (capped at POOL_MAX_SLICES), the calling thread among them, each
// taking the next slice left when it is done with one; returns when every
// slice has returned. Returns how many slices ran on other threads than the
// calling one (0 when no helper could be had). Any number of threads may
// call it at once.
int32_t PoolRunSlices(PoolSliceFn run, void* job, int32_t slices, int32_t threads);

// How many threads a frame may use: the limit set by PoolSetWorkerLimit;
// else QUORVANDINE_THREADS from the environment, read once per process:
// N = at most N, "auto" = at most 4, fewer on machines with fewer
// processors available to the process. Unset, empty, 0 or not a number:
// in the Windows DLL 1 (every call on the caller's thread alone, as its
// host expects); natively "auto".
int32_t PoolWorkerLimit(void);

// Sets the limit (1 to POOL_MAX_SLICES) for the whole process, over the
// environment; 0 goes back to the environment and the default. For the
// tools' --threads, hosts of our own and tests.
void PoolSetWorkerLimit(int32_t limit);

// How many threads an output of `bytes` bytes in `rows` rows is written
// with: 1 below POOL_MIN_THREADED_BYTES (POOL_MIN_THREADED_BYTES_WIN in the
// Windows DLL), which would lose more to waking the helpers than they gain;
// else the limit, but no more than one per whole 128 KiB and one per row.
int32_t PoolThreadsFor(size_t bytes, int32_t rows);

// Outputs below this many bytes are rendered on the calling thread alone:
// natively (our own pool) and on Windows (the system pool, slower to wake).
#define POOL_MIN_THREADED_BYTES ((size_t)256 << 10)
#define POOL_MIN_THREADED_BYTES_WIN ((size_t)2 << 20)

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_PLATFORM_THREAD_POOL_H
