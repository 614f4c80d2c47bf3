// In-place frames against the real Quorvandine.krm (and KRM32.dll beside
// it): loads the plug-in as a host does, renders every in-place case and the
// same request on separate buffers, and compares. Then, with the plug-in's
// import of GlobalAlloc redirected to a counting stand-in, checks which
// frames take scratch memory and that a failing allocation gives -1 with the
// output untouched. Exit code 0 or 1.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/inplace/inplace_cases.h"
#include "tests/win/support/host_checks.h"

namespace {

typedef HGLOBAL(WINAPI* GlobalAllocFn)(UINT, SIZE_T);
GlobalAllocFn g_realGlobalAlloc = nullptr;
int g_allocCalls = 0;
int g_failAllocAt = 0;  // the n-th call from the last reset fails; 0 never

HGLOBAL WINAPI CountingGlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    ++g_allocCalls;
    if (g_failAllocAt != 0 && g_allocCalls == g_failAllocAt) return nullptr;
    return g_realGlobalAlloc(uFlags, dwBytes);
}

int g_failed = 0;

void Expect(bool ok, const InplaceCase& c, const char* what) {
    if (ok) return;
    ++g_failed;
    std::printf("FAIL %s: %s\n", DescribeInplaceCase(c).c_str(), what);
}

// Renders the case in place only, with the GlobalAlloc count from zero; the
// failAllocAt-th call fails (0: none does).
int32_t RunCountingAllocs(ApplyEffectFn apply, const InplaceCase& c, int failAllocAt,
                          bool* unchanged) {
    g_allocCalls = 0;
    g_failAllocAt = failAllocAt;
    *unchanged = false;
    return RunInplaceOnly(apply, c, unchanged);
}

}  // namespace

int main(int argc, char** argv) {
    HMODULE module;
    ApplyEffectFn apply =
        LoadApplyEffect<ApplyEffectFn>(argc, argv, "usage: inplace_host PLUGIN.krm", &module);
    if (apply == nullptr) return 1;

    int cases = 0;
    for (const InplaceCase& c : InplaceCases()) {
        ++cases;
        const std::string what = RunInplaceCase(apply, c);
        Expect(what.empty(), c, what.c_str());
    }

    void* real = PatchImport(module, "kernel32.dll", "GlobalAlloc",
                             reinterpret_cast<void*>(&CountingGlobalAlloc));
    if (real == nullptr) {
        std::printf("FAIL %s imports no kernel32.dll!GlobalAlloc by name\n", argv[1]);
        return 1;
    }
    g_realGlobalAlloc = reinterpret_cast<GlobalAllocFn>(real);

    // A failing copy: -1 and the shared buffer as it was.
    for (const InplaceCase& c : StagingCases()) {
        ++cases;
        bool unchanged;
        const int32_t result = RunCountingAllocs(apply, c, 1, &unchanged);
        Expect(result == -1, c, "failing scratch allocation: result not -1");
        Expect(unchanged, c, "failing scratch allocation: shared buffer changed");
        Expect(g_allocCalls >= 1, c, "no scratch allocation was asked for");
    }
    // The output is exactly the outer clip, the inner clip apart: the bands
    // stay as they are and no copy is taken. Decorated: its three blocks only.
    const InplaceGeometry g = {37, 23, 3, 2, 29, 17};
    const InplaceCase noCopy[] = {
        {g, OUT_ON_A, 0, EFF_DIR_GROW, 0x3F000000u, 0, 0},
        {g, OUT_ON_B, 0, EFF_DIR_SHRINK, 0x3E99999Au, 0, 0},
        {g, OUT_ON_A, 0, EFF_DIR_GROW, 0x00000000u, 0, 0},
        {g, OUT_ON_B, 0, EFF_DIR_SHRINK, 0x3F800000u, 0, 0},
    };
    for (const InplaceCase& c : noCopy) {
        ++cases;
        bool unchanged;
        Expect(RunCountingAllocs(apply, c, 1, &unchanged) == 1, c, "result not 1");
        Expect(g_allocCalls == 0, c, "scratch memory taken");
    }
    const InplaceCase decorated = {g, OUT_ON_B, 0, EFF_DIR_GROW, 0x3F000000u, 0x10, 0};
    ++cases;
    bool unchanged;
    Expect(RunCountingAllocs(apply, decorated, 0, &unchanged) == 1, decorated, "result not 1");
    Expect(g_allocCalls == 3, decorated, "not exactly the three decorated blocks");

    return FinishRun(cases - g_failed, g_failed);
}
