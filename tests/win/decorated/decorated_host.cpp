// Loads the real Quorvandine.krm (which imports ordinals 12 and 14 from our
// KRM32.dll beside it) and renders decorated frames through its export.
// Each frame must equal, byte for byte, the same frame worked out inside
// this host (reference composition + the stand-in's routines compiled in),
// and the digest the native build gives; the failure hook of the mask
// routine must give -1 with the output untouched. Then, with the plug-in's
// imports of the two routines pointed at recording fakes and its imports of
// global memory at a recorder that can fail any call, the decorated cases of
// the native tests: every argument and both merge flags, the routines'
// results, and what every failure point releases. Exit code 0 or 1.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostlib/krm32_standin.h"
#include "tests/decorated/decorated_cases.h"
#include "tests/decorated/decorated_checks.h"
#include "tests/decorated/decorated_fixture.h"
#include "tests/decorated/standin_cases.h"
#include "tests/decorated/standin_model.h"
#include "tests/support/recording_krm32.h"
#include "tests/win/decorated/standin_in_host.h"
#include "tests/win/support/host_checks.h"

namespace {

typedef int32_t(KRAPI* ApplyFn)(void*, const EffFrame*, void*);
typedef int32_t(KRAPI* BuildMaskFn)(const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t, uint32_t,
                                    void*);
typedef int32_t(KRAPI* MergeFn)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, int32_t,
                                int32_t, int32_t, uint32_t, uint32_t);

CheckCount g_checks;

void Check(bool ok, const char* what, int index) {
    if (!g_checks.Count(ok)) std::printf("FAIL case %d: %s\n", index, what);
}

void* const kContext = reinterpret_cast<void*>(0x10);

// The whole output frame as it should be after the call: the sentinel
// everywhere, the region from the given merge routine.
std::vector<uint8_t> Expected(const DecoratedRequest& q, DecoratedFrames& frames, BuildMaskFn build,
                              MergeFn merge) {
    std::vector<uint8_t> out(frames.Bytes(), kOutSentinel);
    const std::vector<uint8_t> composed = frames.RegionOnlyComposition();
    const std::vector<uint8_t> box = frames.ExpectedBoxMask();
    std::vector<uint8_t> derived(box.size(), 0);
    if (build(box.data(), derived.data(), q.nWidth, q.nHeight, q.dwMaskParam, q.dwStyle, nullptr) <
        0) {
        return out;
    }
    merge(out.data() + frames.RegionOffset(), composed.data(), derived.data(), q.dwMergeParam,
          q.nWidth, q.nHeight, frames.Pitch(), (q.dwStyle & EFF_STYLE_DECOR) != 0,
          q.dwMaskParam != 0);
    return out;
}

// Global memory as the plug-in calls it, recorded; the failAllocAt-th
// GlobalAlloc and the failLockAt-th GlobalLock since the last reset fail.
struct GlobalMemory {
    HGLOBAL(WINAPI* alloc)(UINT, SIZE_T);
    LPVOID(WINAPI* lock)(HGLOBAL);
    BOOL(WINAPI* unlock)(HGLOBAL);
    HGLOBAL(WINAPI* free)(HGLOBAL);
};
GlobalMemory g_real;
std::vector<MemoryCall> g_memory;
int g_allocs = 0, g_locks = 0, g_failAllocAt = 0, g_failLockAt = 0;

void ResetMemory(int failAllocAt, int failLockAt) {
    g_memory.clear();
    g_allocs = g_locks = 0;
    g_failAllocAt = failAllocAt;
    g_failLockAt = failLockAt;
}

HGLOBAL WINAPI RecordAlloc(UINT uFlags, SIZE_T dwBytes) {
    const HGLOBAL h = ++g_allocs == g_failAllocAt ? nullptr : g_real.alloc(uFlags, dwBytes);
    g_memory.push_back({'a', h != nullptr, h, dwBytes, uFlags, nullptr});
    return h;
}

LPVOID WINAPI RecordLock(HGLOBAL hMem) {
    const LPVOID p = ++g_locks == g_failLockAt ? nullptr : g_real.lock(hMem);
    g_memory.push_back({'l', p != nullptr, hMem, 0, 0, p});
    return p;
}

BOOL WINAPI RecordUnlock(HGLOBAL hMem) {
    SetLastError(NO_ERROR);
    const BOOL stillLocked = g_real.unlock(hMem);
    g_memory.push_back({'u', stillLocked || GetLastError() == NO_ERROR, hMem, 0, 0, nullptr});
    return stillLocked;
}

HGLOBAL WINAPI RecordFree(HGLOBAL hMem) {
    const HGLOBAL left = g_real.free(hMem);
    g_memory.push_back({'f', left == nullptr, hMem, 0, 0, nullptr});
    return left;
}

// Points the plug-in's imports of global memory at the recorder and of
// KRM32.dll's two ordinals at the recording fakes; false when one is missing.
bool WatchImports(HMODULE plugin) {
    struct Patch {
        const char* name;
        void* replacement;
        void** original;
    };
    void* original[4] = {nullptr, nullptr, nullptr, nullptr};
    const Patch memory[] = {
        {"GlobalAlloc", reinterpret_cast<void*>(&RecordAlloc), &original[0]},
        {"GlobalLock", reinterpret_cast<void*>(&RecordLock), &original[1]},
        {"GlobalUnlock", reinterpret_cast<void*>(&RecordUnlock), &original[2]},
        {"GlobalFree", reinterpret_cast<void*>(&RecordFree), &original[3]},
    };
    for (const Patch& m : memory) {
        *m.original = PatchImport(plugin, "kernel32.dll", m.name, m.replacement);
        if (*m.original == nullptr) {
            std::printf("FAIL the plug-in imports no kernel32.dll!%s by name\n", m.name);
            return false;
        }
    }
    g_real.alloc = reinterpret_cast<decltype(g_real.alloc)>(original[0]);
    g_real.lock = reinterpret_cast<decltype(g_real.lock)>(original[1]);
    g_real.unlock = reinterpret_cast<decltype(g_real.unlock)>(original[2]);
    g_real.free = reinterpret_cast<decltype(g_real.free)>(original[3]);
    if (PatchImportByOrdinal(plugin, "KRM32.dll", KRM32_ORDINAL_BUILD_MASK,
                             reinterpret_cast<void*>(&krBuildMask)) == nullptr ||
        PatchImportByOrdinal(plugin, "KRM32.dll", KRM32_ORDINAL_MERGE_FRAME,
                             reinterpret_cast<void*>(&krMergeFrame)) == nullptr) {
        std::printf("FAIL the plug-in imports no KRM32.dll ordinal 12 or 14\n");
        return false;
    }
    return true;
}

void CheckAll(const std::vector<std::string>& problems, const std::string& what) {
    if (!g_checks.Count(problems.empty())) {
        for (const std::string& p : problems) std::printf("FAIL %s: %s\n", what.c_str(), p.c_str());
    }
}

// The native tests' decorated cases, on the real .krm.
void RunRecordedCases(ApplyFn apply) {
    void* const hostData = reinterpret_cast<void*>(0x5EED1234);
    int index = 0;
    for (const CallCase& c : kCallCases) {
        ++index;
        ResetMemory(0, 0);
        Krm32Reset();
        Krm32().maskWritesPattern = true;
        DecoratedFrames frames(c.q);
        const int32_t result = apply(kContext, frames.Frame(), hostData);
        CheckAll(CallMismatches(c, frames, hostData, result, g_memory, Krm32()),
                 "call case " + std::to_string(index));
    }
    for (const ResultCase& c : kResultCases) {
        ResetMemory(0, 0);
        Krm32Reset();
        Krm32().maskResult = c.maskResult;
        Krm32().mergeResult = c.mergeResult;
        DecoratedFrames frames(kResultRequest);
        const int32_t result = apply(kContext, frames.Frame(), hostData);
        CheckAll(
            ResultMismatches(c, frames, result, g_memory, Krm32()),
            "mask " + std::to_string(c.maskResult) + " merge " + std::to_string(c.mergeResult));
    }
    for (const FailureCase& c : kFailureCases) {
        ResetMemory(c.failAllocAt, c.failLockAt);
        Krm32Reset();
        Krm32().maskResult = c.maskResult;
        DecoratedFrames frames(kFailureRequest);
        const int32_t result = apply(kContext, frames.Frame(), hostData);
        CheckAll(FailureMismatches(c, frames, result, g_memory, Krm32()), c.name);
    }
    index = 0;
    for (const DecoratedRequest& q : kEmptyRegionRequests) {
        ++index;
        ResetMemory(0, 0);
        Krm32Reset();
        DecoratedFrames frames(q);
        const int32_t result = apply(kContext, frames.Frame(), hostData);
        CheckAll(FailureMismatches(kEmptyRegionFailure, frames, result, g_memory, Krm32()),
                 "empty region " + std::to_string(index));
    }
}

}  // namespace

int main(int argc, char** argv) {
    HMODULE plugin;
    ApplyFn apply =
        LoadApplyEffect<ApplyFn>(argc, argv, "usage: decorated_host PLUGIN.krm", &plugin);
    if (apply == nullptr) return 1;
    // The plug-in's own import brought KRM32.dll in; take its two routines by ordinal.
    HMODULE krm32 = GetModuleHandleA("KRM32.dll");
    if (krm32 == nullptr) {
        std::fprintf(stderr, "%s: KRM32.dll not loaded\n", argv[1]);
        return 1;
    }
    BuildMaskFn dllBuild = reinterpret_cast<BuildMaskFn>(
        ExportAddress(krm32, MAKEINTRESOURCEA(KRM32_ORDINAL_BUILD_MASK)));
    MergeFn dllMerge = reinterpret_cast<MergeFn>(
        ExportAddress(krm32, MAKEINTRESOURCEA(KRM32_ORDINAL_MERGE_FRAME)));
    if (dllBuild == nullptr || dllMerge == nullptr) {
        std::fprintf(stderr, "KRM32.dll: ordinal 12 or 14 missing\n");
        return 1;
    }

    int index = 0;
    for (const StandinCase& c : kStandinCases) {
        ++index;
        DecoratedFrames frames(c.q);
        const std::vector<uint8_t> inHost = Expected(c.q, frames, HostBuildMask, HostMergeFrame);
        const std::vector<uint8_t> viaDll = Expected(c.q, frames, dllBuild, dllMerge);
        const int32_t result = apply(kContext, frames.Frame(), reinterpret_cast<void*>(0x1234));
        Check(result == 1, "result 1", index);
        const std::vector<uint8_t> got(frames.Out(), frames.Out() + frames.Bytes());
        const long diff = FirstDiff(got, inHost);
        if (diff >= 0) std::printf("case %d: first differing byte %ld\n", index, diff);
        Check(diff < 0, "frame equals the in-host rendering", index);
        Check(FirstDiff(viaDll, inHost) < 0, "KRM32.dll's routines equal the compiled-in ones",
              index);
        const uint32_t digest = Fnv1a(got.data(), got.size());
        if (digest != c.frameDigest) {
            std::printf("case %d: digest %lu, native build %lu\n", index,
                        static_cast<unsigned long>(digest),
                        static_cast<unsigned long>(c.frameDigest));
        }
        Check(digest == c.frameDigest, "frame digest equals the native build's", index);
    }

    // The mask routine failing (its documented hook) and an empty region:
    // -1, the output as it was.
    const DecoratedRequest failing[] = {
        {{64, 2, 2, 50, 40, 0.5f, EFF_DIR_GROW, 0x70, KRM32_MASK_PARAM_FAIL}, 0x00FFFFFF},
        {{720, 0, 0, 720, 480, 0.25f, EFF_DIR_SHRINK, 0x00, KRM32_MASK_PARAM_FAIL}, 0},
        {{40, 0, 0, 0, 10, 0.5f, EFF_DIR_GROW, 0x10, 0}, 0},
        {{40, 3, 4, 20, 0, 0.5f, EFF_DIR_GROW, 0x00, 2}, 0},
    };
    for (const DecoratedRequest& q : failing) {
        ++index;
        DecoratedFrames frames(q);
        Check(apply(kContext, frames.Frame(), nullptr) == -1, "result -1", index);
        Check(frames.OutputUntouched(), "output untouched", index);
    }

    if (!WatchImports(plugin)) return 1;
    RunRecordedCases(apply);
    return g_checks.Finish();
}
