// Test controls of the thread pool. Not part of the Windows DLL: a test
// program that builds the pool's Windows code itself gets them there.
#ifndef QUORVANDINE_PLATFORM_THREAD_POOL_TEST_H
#define QUORVANDINE_PLATFORM_THREAD_POOL_TEST_H

#ifdef __cplusplus
extern "C" {
#endif

// While set, no new worker can be had, as when the system has no threads to
// give: natively starting a thread fails, on Windows creating the work
// object. Workers already running natively go on being used, so a test sets
// this before the first threaded call of its process.
void PoolTestFailStart(int fail);

// While set, every frame of two rows or more is cut into as many slices as
// the worker limit allows (at most one per row), however small, so that
// small test frames exercise the slices.
void PoolTestSliceSmallFrames(int on);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_PLATFORM_THREAD_POOL_TEST_H
