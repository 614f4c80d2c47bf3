// How many threads a frame may use: the same policy for the native build and
// the Windows DLL.
#include <atomic>
#include <cstdlib>

#include "platform/thread_pool.h"
#include "platform/thread_pool_test.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>

#include <thread>
#endif

namespace {

// Hosts may already render several frames at once: a frame takes at most
// this many threads unless told otherwise ("auto", and natively the default).
constexpr int32_t kAutoWorkers = 4;

// Each slice should be worth starting a worker for: below this many bytes
// per slice, fewer slices.
constexpr size_t kMinSliceBytes = size_t{128} << 10;

// What QUORVANDINE_THREADS asks for besides a count.
constexpr int32_t kUnset = 0;  // unset, empty, 0 or not a number
constexpr int32_t kAuto = -2;  // "auto": the processors' policy

// 0 while unset; written by PoolSetWorkerLimit.
std::atomic<int32_t> g_setLimit{0};
// -1 until the environment (and for "auto" the processors) has been read,
// once per process; then the limit they give.
std::atomic<int32_t> g_envLimit{-1};
// Tests: every frame of two rows or more is sliced, whatever its size.
std::atomic<int> g_sliceSmall{0};

int32_t Clamp(long n) {
    if (n < 1) return 1;
    return n > POOL_MAX_SLICES ? POOL_MAX_SLICES : static_cast<int32_t>(n);
}

// A count of decimal digits alone, as a positive limit; kAuto for "auto";
// else kUnset. Parsed here rather than with the C library's locale-aware
// strtol and strcmp, which the Windows DLL would import for this alone.
int32_t ParseThreads(const char* text) {
    const char autoText[] = "auto";
    size_t i = 0;
    while (i < sizeof autoText && text[i] == autoText[i]) ++i;
    if (i == sizeof autoText) return kAuto;
    if (text[0] == '\0') return kUnset;
    long n = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return kUnset;
        if (n <= POOL_MAX_SLICES) n = n * 10 + (*c - '0');
    }
    return n == 0 ? kUnset : Clamp(n);
}

// QUORVANDINE_THREADS, parsed.
int32_t ReadEnvironment() {
    char text[32];
#ifdef _WIN32
    // The process environment itself, not a C run-time's copy of it.
    const DWORD length = GetEnvironmentVariableA("QUORVANDINE_THREADS", text, sizeof text);
    if (length == 0 || length >= sizeof text) return kUnset;
#else
    const char* value = std::getenv("QUORVANDINE_THREADS");
    if (value == nullptr) return kUnset;
    size_t i = 0;
    for (; value[i] != '\0' && i + 1 < sizeof text; ++i) text[i] = value[i];
    if (value[i] != '\0') return kUnset;
    text[i] = '\0';
#endif
    return ParseThreads(text);
}

// Processors this process may run on.
int32_t ProcessorsAvailable() {
#ifdef _WIN32
    // Looked up, not imported: the DLL's import table names no affinity call.
    typedef BOOL(WINAPI * AffinityFn)(HANDLE, PDWORD_PTR, PDWORD_PTR);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const FARPROC proc =
        kernel != nullptr ? GetProcAddress(kernel, "GetProcessAffinityMask") : nullptr;
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (proc != nullptr &&
        reinterpret_cast<AffinityFn>(reinterpret_cast<void*>(proc))(GetCurrentProcess(),
                                                                    &processMask, &systemMask) &&
        processMask != 0) {
        int32_t n = 0;
        for (; processMask != 0; processMask &= processMask - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int32_t>(n) : 1;
#endif
}

int32_t AutoLimit() {
    const int32_t cores = ProcessorsAvailable();
    return cores < kAutoWorkers ? cores : kAutoWorkers;
}

// The limit when QUORVANDINE_THREADS asks for nothing. The Windows DLL runs
// every call on the caller's thread alone, as its host expects, unless the
// host's process asks for threads; the native library, which the tools,
// frei0r and MLT drive with their own settings, keeps the processors' policy.
int32_t DefaultLimit() {
#ifdef _WIN32
    return 1;
#else
    return AutoLimit();
#endif
}

// Outputs below this many bytes are rendered on the calling thread alone:
// waking the helpers would cost more than they gain. Under the Windows
// pool waking them costs more than in our own native pool (measured under
// Wine: see docs/PERFORMANCE.md).
size_t MinThreadedBytes() {
#ifdef _WIN32
    return POOL_MIN_THREADED_BYTES_WIN;
#else
    return POOL_MIN_THREADED_BYTES;
#endif
}

}  // namespace

extern "C" int32_t PoolWorkerLimit(void) {
    const int32_t set = g_setLimit.load(std::memory_order_relaxed);
    if (set > 0) return set;
    int32_t limit = g_envLimit.load(std::memory_order_relaxed);
    if (limit < 0) {
        // Threads that get here at once all work out the same value.
        limit = ReadEnvironment();
        if (limit == kAuto) limit = AutoLimit();
        if (limit == kUnset) limit = DefaultLimit();
        g_envLimit.store(limit, std::memory_order_relaxed);
    }
    return limit;
}

extern "C" void PoolSetWorkerLimit(int32_t limit) {
    g_setLimit.store(limit <= 0 ? 0 : Clamp(limit), std::memory_order_relaxed);
}

extern "C" int32_t PoolThreadsFor(size_t bytes, int32_t rows) {
    if (rows < 2) return 1;
    int32_t n = PoolWorkerLimit();
    if (g_sliceSmall.load(std::memory_order_relaxed) == 0) {
        if (bytes < MinThreadedBytes()) return 1;
        // Whole 128 KiB only: a frame of 300 KiB is worth two threads, not three.
        const size_t bySize = bytes / kMinSliceBytes;
        if (bySize < static_cast<size_t>(n)) n = static_cast<int32_t>(bySize);
    }
    if (n > rows) n = rows;
    return n < 1 ? 1 : n;
}

#if !defined(_WIN32) || defined(QV_POOL_TEST_HOOKS)
extern "C" void PoolTestSliceSmallFrames(int on) {
    g_sliceSmall.store(on != 0, std::memory_order_relaxed);
}
#endif
