// Module entry: keeps the instance handle for the string-table look-ups.
// On Windows this is the DLL's entry point itself (the link names it; no C
// run-time start-up runs before it), so it must keep C linkage and WINAPI.
// Nothing else runs at load: the module has no static constructors (nothing
// would run them) and no thread-local storage.
#include "plugin/module.h"

extern "C" {

HINSTANCE g_hInstance = nullptr;

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    (void)lpReserved;
    // Written once, while the loader holds the module; only read afterwards.
    // Nothing else, for any reason: no thread, no lock, no call.
    if (dwReason == DLL_PROCESS_ATTACH) g_hInstance = hInstance;
    return 1;
}

}  // extern "C"
