#include "tests/win/support/host_checks.h"

#include <cstdio>

HMODULE LoadPlugin(int argc, char** argv, const char* usage) {
    if (argc < 2) {
        std::fprintf(stderr, "%s\n", usage);
        return nullptr;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load (error %lu)\n", argv[1], GetLastError());
    }
    return module;
}

void* ExportAddress(HMODULE module, LPCSTR name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

void* RequireExport(HMODULE module, const char* path, const char* name) {
    void* address = ExportAddress(module, name);
    if (address == nullptr) std::fprintf(stderr, "%s: no export %s\n", path, name);
    return address;
}

int FinishRun(int passed, int failed) {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
