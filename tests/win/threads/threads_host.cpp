// Frames large enough to be sliced, through the real Quorvandine.krm under
// Wine (the Windows thread pool), checked byte for byte against the
// reference model, and against the stand-in host library's routines
// compiled into this host for decorated frames.
//
//   threads_host PLUGIN.krm frames         a sweep of progress values in both directions,
//                                          uneven sizes, decorated and in-place frames
//   threads_host PLUGIN.krm host-threads   the same frames from several host threads at once
//   threads_host PLUGIN.krm reload N       N rounds of LoadLibrary / render / FreeLibrary;
//                                          the process's thread count must not keep growing
//   threads_host PLUGIN.krm count one      1080p and 4K frames, plain and decorated, both
//                                          directions: the process has as many threads
//                                          after every frame as after LoadLibraryA, also
//                                          when the host sets QUORVANDINE_THREADS=4 after
//                                          the first frames (read once)
//   threads_host PLUGIN.krm count pool     the same frames, and the system pool's
//                                          threads appear (QUORVANDINE_THREADS of 2 or more)
//   threads_host PLUGIN.krm no-lookup      (QUORVANDINE_THREADS of 2 or more) the module's
//                                          GetProcAddress finds none of the pool's calls, one
//                                          after another: the frames are the same and no
//                                          thread appears; then it finds them, and the
//                                          pool's threads do
// QUORVANDINE_THREADS in the environment sets how many threads a frame uses.
//
// Built with QV_THREADS_HOST_BUILTIN, the host has the plug-in's code linked
// in, the pool's test controls included, and takes no plug-in path:
//   threads_builtin_host PLUGIN.krm no-pool   no work object can be created: every
//                                             frame must still be rendered, on the
//                                             calling thread
//   threads_builtin_host PLUGIN.krm pool      two slices must run at once on the
//                                             system pool
// (PLUGIN.krm is not loaded; KRM32.dll beside it is.)
// Exit code 0 when everything passed, else 1.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostlib/krm32_standin.h"
#ifdef QV_THREADS_HOST_BUILTIN
#include "platform/thread_pool.h"
#include "platform/thread_pool_test.h"
#endif
#include "tests/decorated/decorated_fixture.h"
#include "tests/win/decorated/standin_in_host.h"
#include "tests/win/support/host_checks.h"

namespace {

typedef int32_t(KRAPI* ApplyFn)(void*, const EffFrame*, void*);

void* const kContext = reinterpret_cast<void*>(0x10);

// One frame to render and whether the output is clip A's own memory.
struct ThreadCase {
    DecoratedRequest q;
    bool inPlace;
};

float ProgressAt(int i, int n) { return static_cast<float>(i) / static_cast<float>(n); }

// Progress from 0 to 1 in both directions over an even and an uneven
// region, decorated frames and in-place frames now and then.
std::vector<ThreadCase> Cases() {
    std::vector<ThreadCase> cases;
    const DecoratedRequest sizes[] = {
        {720, 0, 0, 720, 480, 0.0f, 0, 0, 0, 0},  // a whole frame
        // odd, padded rows, region not at 0,0, and large enough to be sliced
        {1285, 3, 1, 1277, 727, 0.0f, 0, 0, 0, 0},
    };
    const int kSteps = 14;
    for (const DecoratedRequest& size : sizes) {
        for (const uint32_t dir : {EFF_DIR_GROW, EFF_DIR_SHRINK}) {
            for (int i = 0; i <= kSteps; ++i) {
                DecoratedRequest q = size;
                q.dwFlags = dir;
                q.fProgress = ProgressAt(i, kSteps);
                cases.push_back({q, false});
                if (i % 4 == 1) {
                    DecoratedRequest d = q;
                    d.dwStyle = (i % 8 == 1) ? 0x10u : 0x00u;
                    d.dwMaskParam = (i % 8 == 1) ? 0u : 3u;
                    cases.push_back({d, false});
                }
                if (i % 5 == 2) cases.push_back({q, true});
            }
            DecoratedRequest last = size;
            last.dwFlags = dir;
            uint32_t below1 = 0x3F7FFFFFu;
            std::memcpy(&last.fProgress, &below1, 4);
            cases.push_back({last, false});
        }
    }
    return cases;
}

// Renders one case; empty when the output frame is exactly as expected.
std::string RunCase(ApplyFn apply, const ThreadCase& c) {
    DecoratedFrames frames(c.q);
    const bool decorated = c.q.dwMaskParam != 0 || (c.q.dwStyle & EFF_STYLE_DECOR) != 0;
    const std::vector<uint8_t> composed = frames.RegionOnlyComposition();
    const size_t pitch = static_cast<size_t>(frames.Pitch());
    const size_t rowBytes = 3 * static_cast<size_t>(c.q.nWidth);

    // In place: the output is a writable copy of clip A, which the call
    // also reads as clip A.
    std::vector<uint8_t> shared;
    EffFrame frame = *frames.Frame();
    uint8_t* out = frames.Out();
    if (c.inPlace) {
        shared.assign(frames.ClipA(), frames.ClipA() + frames.Bytes());
        out = shared.data();
        frame.lpOutBits = out;
        frame.lpBitsA = out;
    }
    std::vector<uint8_t> expected(out, out + frames.Bytes());
    uint8_t* region = expected.data() + frames.RegionOffset();
    if (decorated) {
        const std::vector<uint8_t> box = frames.ExpectedBoxMask();
        std::vector<uint8_t> derived(box.size(), 0);
        if (HostBuildMask(box.data(), derived.data(), c.q.nWidth, c.q.nHeight, c.q.dwMaskParam,
                          c.q.dwStyle, nullptr) >= 0) {
            HostMergeFrame(region, composed.data(), derived.data(), c.q.dwMergeParam, c.q.nWidth,
                           c.q.nHeight, frames.Pitch(), (c.q.dwStyle & EFF_STYLE_DECOR) != 0,
                           c.q.dwMaskParam != 0);
        }
    } else {
        for (int32_t r = 0; r < c.q.nHeight; ++r) {
            std::memcpy(region + static_cast<size_t>(r) * pitch,
                        composed.data() + static_cast<size_t>(r) * pitch, rowBytes);
        }
    }

    const int32_t result = apply(kContext, &frame, nullptr);
    const std::vector<uint8_t> got(out, out + frames.Bytes());
    char what[200];
    if (result != 1) {
        std::snprintf(what, sizeof what, "result %ld", static_cast<long>(result));
        return what;
    }
    const long diff = FirstDiff(got, expected);
    if (diff >= 0) {
        std::snprintf(what, sizeof what, "first differing byte %ld (row %ld)", diff,
                      diff / static_cast<long>(pitch));
        return what;
    }
    return std::string();
}

std::string Describe(const ThreadCase& c) {
    char text[160];
    std::snprintf(text, sizeof text, "%ldx%ld at %ld,%ld %s progress %.4f style 0x%lx mask %lu%s",
                  static_cast<long>(c.q.nWidth), static_cast<long>(c.q.nHeight),
                  static_cast<long>(c.q.nLeft), static_cast<long>(c.q.nTop),
                  c.q.dwFlags == EFF_DIR_GROW ? "grow" : "shrink",
                  static_cast<double>(c.q.fProgress), static_cast<unsigned long>(c.q.dwStyle),
                  static_cast<unsigned long>(c.q.dwMaskParam), c.inPlace ? " in place" : "");
    return text;
}

int RunFrames(ApplyFn apply) {
    CheckCount checks;
    for (const ThreadCase& c : Cases()) {
        const std::string fault = RunCase(apply, c);
        if (!checks.Count(fault.empty())) {
            std::printf("FAIL %s: %s\n", Describe(c).c_str(), fault.c_str());
        }
    }
    return checks.Finish();
}

// Several host threads, each rendering every case, all at once.
struct HostThread {
    ApplyFn apply;
    int offset;
    int failed;
};

DWORD WINAPI HostThreadMain(LPVOID lpParam) {
    HostThread* t = static_cast<HostThread*>(lpParam);
    const std::vector<ThreadCase> cases = Cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const ThreadCase& c = cases[(i + static_cast<size_t>(t->offset) * 7) % cases.size()];
        const std::string fault = RunCase(t->apply, c);
        if (!fault.empty()) {
            std::printf("FAIL host thread %d, %s: %s\n", t->offset, Describe(c).c_str(),
                        fault.c_str());
            ++t->failed;
        }
    }
    return 0;
}

int RunHostThreads(ApplyFn apply) {
    const int kThreads = 6;
    HostThread threads[kThreads];
    HANDLE handles[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        threads[i] = {apply, i, 0};
        handles[i] = CreateThread(nullptr, 0, HostThreadMain, &threads[i], 0, nullptr);
        if (handles[i] == nullptr) {
            std::printf("CreateThread failed\n");
            return 1;
        }
    }
    CheckCount checks;
    checks.Count(WaitForMultipleObjects(kThreads, handles, TRUE, 240000) == WAIT_OBJECT_0);
    for (int i = 0; i < kThreads; ++i) {
        checks.Count(threads[i].failed == 0);
        CloseHandle(handles[i]);
    }
    return checks.Finish();
}

// Threads of this process right now.
int ThreadCount() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int n = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
        if (entry.th32OwnerProcessID == self) ++n;
    }
    CloseHandle(snap);
    return n;
}

// Frames a host would hand over in a threaded render: 1080p and 4K, plain
// and decorated, both directions, and an end point.
std::vector<ThreadCase> LargeCases() {
    std::vector<ThreadCase> cases;
    const DecoratedRequest sizes[] = {
        {1920, 0, 0, 1920, 1080, 0.0f, 0, 0, 0, 0x2080ffu},
        {3840, 0, 0, 3840, 2160, 0.0f, 0, 0, 0, 0x2080ffu},
    };
    for (const DecoratedRequest& size : sizes) {
        for (const uint32_t dir : {EFF_DIR_GROW, EFF_DIR_SHRINK}) {
            DecoratedRequest q = size;
            q.dwFlags = dir;
            q.fProgress = dir == EFF_DIR_GROW ? 0.35f : 0.7f;
            cases.push_back({q, false});
            DecoratedRequest d = q;
            d.dwMaskParam = 3;
            d.dwStyle = 0x10;
            cases.push_back({d, false});
        }
    }
    DecoratedRequest last = sizes[0];
    last.dwFlags = EFF_DIR_GROW;
    last.fProgress = 1.0f;
    cases.push_back({last, false});
    return cases;
}

// Renders the large cases, checking each frame's bytes. With `same`, the
// thread count after every frame must be `before`; returns the most seen.
int RenderCounted(ApplyFn apply, int before, bool same, const char* label, CheckCount* checks) {
    int most = before;
    for (const ThreadCase& c : LargeCases()) {
        const std::string fault = RunCase(apply, c);
        if (!checks->Count(fault.empty())) {
            std::printf("FAIL %s%s: %s\n", label, Describe(c).c_str(), fault.c_str());
        }
        const int n = ThreadCount();
        if (n > most) most = n;
        if (same && !checks->Count(n == before)) {
            std::printf("FAIL %s%s: %d threads after the frame, %d before the first\n", label,
                        Describe(c).c_str(), n, before);
        }
    }
    return most;
}

// The pool's threads appear, or do not, in the count alone: this host starts
// none while it renders.
int RunCount(ApplyFn apply, const std::string& expect) {
    CheckCount checks;
    const int loaded = ThreadCount();
    const bool one = expect == "one";
    int most = RenderCounted(apply, loaded, one, "", &checks);
    // The module read its environment once, at the first frame: asking for
    // threads now changes nothing.
    if (one) {
        SetEnvironmentVariableA("QUORVANDINE_THREADS", "4");
        most = RenderCounted(apply, loaded, true, "QUORVANDINE_THREADS=4 set after, ", &checks);
    }
    std::printf("threads after LoadLibraryA: %d; most after a frame: %d\n", loaded, most);
    if (!one && !checks.Count(most > loaded)) {
        std::printf("FAIL no thread of the system pool appeared\n");
    }
    return checks.Finish();
}

// The module's own GetProcAddress, steered: the pool's call named in
// g_hiddenCall is not found, as on Windows before Vista.
const char* g_hiddenCall = nullptr;
FARPROC(WINAPI* g_realGetProcAddress)(HMODULE, LPCSTR) = nullptr;
volatile LONG g_poolLookups = 0;

bool IsPoolCall(LPCSTR name) {
    return HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 &&
           std::strstr(name, "Threadpool") != nullptr;
}

FARPROC WINAPI SteeredGetProcAddress(HMODULE module, LPCSTR name) {
    if (IsPoolCall(name)) {
        InterlockedIncrement(&g_poolLookups);
        if (g_hiddenCall != nullptr && std::strcmp(name, g_hiddenCall) == 0) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
    }
    return g_realGetProcAddress(module, name);
}

int RunNoLookup(HMODULE plugin, ApplyFn apply) {
    CheckCount checks;
    void* real = PatchImport(plugin, "KERNEL32.dll", "GetProcAddress",
                             reinterpret_cast<void*>(SteeredGetProcAddress));
    if (!checks.Count(real != nullptr)) {
        std::printf("FAIL the module imports no GetProcAddress to steer\n");
        return checks.Finish();
    }
    g_realGetProcAddress = reinterpret_cast<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(real);
    const int loaded = ThreadCount();
    const char* const calls[] = {"CreateThreadpoolWork", "SubmitThreadpoolWork",
                                 "WaitForThreadpoolWorkCallbacks", "CloseThreadpoolWork"};
    for (const char* call : calls) {
        g_hiddenCall = call;
        const LONG lookups = g_poolLookups;
        const std::string label = std::string("without ") + call + ", ";
        RenderCounted(apply, loaded, true, label.c_str(), &checks);
        // The frames must have asked for the pool, or the test says nothing.
        if (!checks.Count(g_poolLookups > lookups)) {
            std::printf("FAIL %sthe module never looked the pool up\n", label.c_str());
        }
    }
    // Found again: the pool's threads appear, so the count above could see them.
    g_hiddenCall = nullptr;
    const int most = RenderCounted(apply, loaded, false, "with the pool, ", &checks);
    std::printf("threads after LoadLibraryA: %d; with the pool: %d\n", loaded, most);
    if (!checks.Count(most > loaded)) std::printf("FAIL no thread of the system pool appeared\n");
    return checks.Finish();
}

// Loads, renders a sliced frame and unloads, round after round. Anything of
// the plug-in still running or queued after its call returned would fault
// once the module is gone; threads it left behind would add up.
int RunReload(const char* path, int rounds) {
    CheckCount checks;
    DecoratedRequest q = {1280, 0, 0, 1280, 720, 0.4f, EFF_DIR_GROW, 0, 0, 0};
    const ThreadCase cases[] = {{q, false},
                                {{1280, 0, 0, 1280, 720, 0.6f, EFF_DIR_SHRINK, 0x10, 0, 0}, false}};
    int settled = -1;
    int most = 0;
    for (int round = 0; round < rounds; ++round) {
        HMODULE module = LoadLibraryA(path);
        if (!checks.Count(module != nullptr)) {
            std::printf("%s: LoadLibrary failed in round %d\n", path, round);
            break;
        }
        ApplyFn apply = reinterpret_cast<ApplyFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "krDLLApplyEffect")));
        if (checks.Count(apply != nullptr)) {
            const std::string fault = RunCase(apply, cases[round % 2]);
            if (!checks.Count(fault.empty())) {
                std::printf("FAIL round %d: %s\n", round, fault.c_str());
            }
        }
        checks.Count(FreeLibrary(module) != 0);
        checks.Count(GetModuleHandleA(path) == nullptr);
        const int n = ThreadCount();
        if (round == 4) settled = n;
        if (round > 4 && n > most) most = n;
    }
    std::printf("threads after 5 rounds: %d; most after that: %d\n", settled, most);
    // The system pool keeps a few idle threads of its own; the count must
    // not grow with the rounds.
    checks.Count(settled > 0 && most <= settled + 4);
    return checks.Finish();
}

#ifdef QV_THREADS_HOST_BUILTIN
// Slice 0 waits for slice 1: the call can only finish when the two run on
// different threads at the same time, one of them the calling thread.
struct Rendezvous {
    volatile LONG secondDone;
    volatile LONG timedOut;
    DWORD ranOn[POOL_MAX_SLICES];
};

void MeetSlice(void* job, int32_t k) {
    Rendezvous* r = static_cast<Rendezvous*>(job);
    r->ranOn[k] = GetCurrentThreadId();
    if (k != 0) {
        InterlockedExchange(&r->secondDone, 1);
        return;
    }
    const DWORD start = GetTickCount();
    while (InterlockedCompareExchange(&r->secondDone, 0, 0) == 0) {
        if (GetTickCount() - start > 10000) {
            InterlockedExchange(&r->timedOut, 1);
            return;
        }
        Sleep(0);
    }
}

// Slices on the pool's threads take far longer than the calling thread
// looks for them to finish before it waits in the pool (the calling
// thread's own slices wait until one of them has started): the call must
// still return only once every slice has.
struct LateSlices {
    DWORD caller;
    volatile LONG helperStarted;
    volatile LONG finished;
};

void LateSlice(void* job, int32_t) {
    LateSlices* late = static_cast<LateSlices*>(job);
    if (GetCurrentThreadId() != late->caller) {
        InterlockedIncrement(&late->helperStarted);
        Sleep(10);
    } else {
        const DWORD start = GetTickCount();
        while (InterlockedCompareExchange(&late->helperStarted, 0, 0) == 0 &&
               GetTickCount() - start < 2000) {
            Sleep(0);
        }
    }
    InterlockedIncrement(&late->finished);
}

int RunBuiltin(const std::string& mode) {
    CheckCount checks;
    if (mode == "pool") {
        for (int i = 0; i < 20; ++i) {
            Rendezvous r = {};
            const int32_t helped = PoolRunSlices(MeetSlice, &r, 2, 2);
            checks.Count(r.timedOut == 0 && helped == 1);
            const DWORD self = GetCurrentThreadId();
            checks.Count(r.ranOn[0] != r.ranOn[1] && (r.ranOn[0] == self || r.ranOn[1] == self));
        }
        int helpedCalls = 0;
        for (int i = 0; i < 50; ++i) {
            LateSlices late = {GetCurrentThreadId(), 0, 0};
            if (PoolRunSlices(LateSlice, &late, 8, 4) > 0) ++helpedCalls;
            const LONG finished = InterlockedCompareExchange(&late.finished, 0, 0);
            if (!checks.Count(finished == 8)) {
                std::printf("FAIL call %d returned with %ld of 8 slices finished\n", i,
                            static_cast<long>(finished));
            }
        }
        // The check above says nothing unless the pool's threads took slices.
        if (!checks.Count(helpedCalls > 0)) std::printf("FAIL no slice ran on the pool\n");
        return checks.Finish();
    }
    PoolTestFailStart(1);
    PoolSetWorkerLimit(4);
    Rendezvous r = {};
    r.secondDone = 1;  // nothing to wait for: the slices run one after another
    checks.Count(PoolRunSlices(MeetSlice, &r, 8, 8) == 0);
    for (int k = 0; k < 8; ++k) checks.Count(r.ranOn[k] == GetCurrentThreadId());
    if (checks.failed() != 0) std::printf("FAIL slices did not all run on the calling thread\n");
    const int frames = RunFrames(krDLLApplyEffect);
    return checks.failed() == 0 ? frames : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_THREADS_HOST_BUILTIN
    if (argc == 3 && (std::string(argv[2]) == "no-pool" || std::string(argv[2]) == "pool")) {
        return RunBuiltin(argv[2]);
    }
#endif
    const char* usage =
        "usage: threads_host PLUGIN.krm frames|host-threads|reload N|count one|count "
        "pool|no-lookup";
    if (argc < 3) {
        std::fprintf(stderr, "%s\n", usage);
        return 1;
    }
    const std::string mode = argv[2];
    if (mode == "reload") {
        const int rounds = argc > 3 ? std::atoi(argv[3]) : 0;
        if (rounds < 6) {
            std::fprintf(stderr, "%s\n", usage);
            return 1;
        }
        return RunReload(argv[1], rounds);
    }
    HMODULE plugin;
    ApplyFn apply = LoadApplyEffect<ApplyFn>(argc, argv, usage, &plugin);
    if (apply == nullptr) return 1;
    if (mode == "frames") return RunFrames(apply);
    if (mode == "host-threads") return RunHostThreads(apply);
    if (mode == "count" && argc == 4 &&
        (std::string(argv[3]) == "one" || std::string(argv[3]) == "pool")) {
        return RunCount(apply, argv[3]);
    }
    if (mode == "no-lookup") return RunNoLookup(plugin, apply);
    std::fprintf(stderr, "%s\n", usage);
    return 1;
}
