// Module entry: keeps the instance handle for the string-table look-ups.
// On Windows this is the DllMain the run-time's DllMainCRTStartup calls, so
// the run-time is ready before process attach arrives here; it must keep C
// linkage and WINAPI, or the run-time's empty default entry would be linked
// instead and g_hInstance would stay null.
#include "plugin/module.h"

extern "C" {

HINSTANCE g_hInstance = nullptr;

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    (void)lpReserved;
    // Written once, while the loader holds the module; only read afterwards.
    if (dwReason == DLL_PROCESS_ATTACH) g_hInstance = hInstance;
    return 1;
}

}  // extern "C"
