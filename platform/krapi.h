// The calling convention of the plug-in's exports and of the host library's
// routines, named once: __cdecl on 32-bit Windows, the platform's own C
// convention elsewhere.
#ifndef QUORVANDINE_PLATFORM_KRAPI_H
#define QUORVANDINE_PLATFORM_KRAPI_H

#if defined(_WIN32) && !defined(_WIN64)
#define KRAPI __cdecl
#else
#define KRAPI
#endif

#endif  // QUORVANDINE_PLATFORM_KRAPI_H
