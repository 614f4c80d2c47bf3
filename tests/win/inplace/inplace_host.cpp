// In-place frames against the real Quorvandine.krm (and KRM32.dll beside
// it): loads the plug-in as a host does, renders every in-place case and the
// same request on separate buffers, and compares. Exit code 0 or 1.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/inplace/inplace_cases.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: inplace_host PLUGIN.krm\n");
        return 1;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    FARPROC proc = GetProcAddress(module, "krDLLApplyEffect");
    if (proc == nullptr) {
        std::fprintf(stderr, "%s: no export krDLLApplyEffect\n", argv[1]);
        return 1;
    }
    // The export is __cdecl; FARPROC is only the loader's generic type.
    ApplyEffectFn apply = reinterpret_cast<ApplyEffectFn>(reinterpret_cast<void*>(proc));
    int passed = 0, failed = 0;
    for (const InplaceCase& c : InplaceCases()) {
        const std::string what = RunInplaceCase(apply, c);
        if (what.empty()) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL %s: %s\n", DescribeInplaceCase(c).c_str(), what.c_str());
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
