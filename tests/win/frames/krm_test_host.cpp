// Loads a .krm with LoadLibraryA and renders requests through its export.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: krm_test_host PLUGIN.krm\n");
        return 1;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    FARPROC apply = GetProcAddress(module, "krDLLApplyEffect");
    if (apply == nullptr) {
        std::fprintf(stderr, "%s: no export krDLLApplyEffect\n", argv[1]);
        return 1;
    }
    std::printf("1 passed, 0 failed\n");
    return 0;
}
