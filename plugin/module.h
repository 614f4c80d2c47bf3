// The module entry and the one module-wide value it keeps.
#ifndef QUORVANDINE_PLUGIN_MODULE_H
#define QUORVANDINE_PLUGIN_MODULE_H

#include "platform/windows.h"

#ifdef __cplusplus
extern "C" {
#endif

// Module entry. On Windows the loader calls it directly (it is the DLL's
// entry point); on process attach it keeps the instance handle in
// g_hInstance, for the string look-ups. Returns 1 for every reason, so a
// load is never refused.
BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

// The module's instance handle: null until process attach, then never changed.
extern HINSTANCE g_hInstance;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_PLUGIN_MODULE_H
