// The Windows types, constants and calls the plug-in uses: the system's
// <windows.h> when building for Windows, our native stand-ins otherwise.
#ifndef QUORVANDINE_PLATFORM_WINDOWS_H
#define QUORVANDINE_PLATFORM_WINDOWS_H

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/win_types.h"
#endif

#endif  // QUORVANDINE_PLATFORM_WINDOWS_H
