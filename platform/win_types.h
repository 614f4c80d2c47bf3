// The few Windows types, constants and calls the plug-in uses, for the native
// build. Layouts match the Windows headers; the calls are implemented in
// platform/ and behave as the plug-in expects of Windows.
#ifndef QUORVANDINE_PLATFORM_WIN_TYPES_H
#define QUORVANDINE_PLATFORM_WIN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef void* HINSTANCE;
typedef void* HGLOBAL;
typedef char* LPSTR;

typedef struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

// Calling convention of Windows calls and of the module entry; none natively.
#define WINAPI

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

// Global memory, as on Windows: movable, zero-filled blocks; a block of zero
// bytes gets a handle but cannot be locked. See platform/global_memory.h for
// the test controls.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);

// The module's own string table, as on Windows: copies at most
// cchBufferMax - 1 bytes of text uID, zero-terminated, and returns the number
// copied. See platform/load_string.h for the test controls.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_PLATFORM_WIN_TYPES_H
