// Native stand-in for Windows global memory, with controls for tests.
//
// Behaves like Windows for the movable, zero-initialised blocks the plug-in
// uses: GlobalAlloc gives a handle to a zero-filled block (a zero-byte block
// still gets a handle, but GlobalLock on it fails), GlobalLock gives the
// block's address, GlobalUnlock and GlobalFree end the lock and release it.
// Tests can make the k-th allocation or lock fail, read how many blocks are
// held, and read the sequence of calls.
#ifndef QUORVANDINE_PLATFORM_GLOBAL_MEMORY_H
#define QUORVANDINE_PLATFORM_GLOBAL_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "platform/win_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum GmOp { GM_ALLOC, GM_LOCK, GM_UNLOCK, GM_FREE } GmOp;

typedef struct GmEvent {
    GmOp op;
    HGLOBAL hMem;  // handle the call got or gave (null for a failed alloc)
    SIZE_T size;   // bytes asked for (GM_ALLOC only)
    UINT flags;    // flags given (GM_ALLOC only)
    int ok;        // 1 when the call succeeded
    LPVOID lpMem;  // address a successful GM_LOCK gave (null otherwise)
} GmEvent;

#define GM_MAX_EVENTS 64

// Forgets the trace and the failure settings (blocks still held stay held).
void GmReset(void);
// The k-th call from now (1-based) of GlobalAlloc / GlobalLock fails; 0 turns it off.
void GmFailAllocAt(int k);
void GmFailLockAt(int k);
// Every call fails with probability 1/n, drawn from a seeded generator; 0 turns it off.
void GmFailRandomly(uint32_t seed, uint32_t n);
// Blocks allocated and not yet freed; locks not yet released.
int GmBlocksHeld(void);
int GmLocksHeld(void);
// Calls since the last reset, in order (the first GM_MAX_EVENTS of them).
int GmEventCount(void);
const GmEvent* GmEvents(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_PLATFORM_GLOBAL_MEMORY_H
