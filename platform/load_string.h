// Native stand-in for LoadStringA over the module's own string table, with
// controls for tests.
//
// Behaves like Windows for a module's string table: LoadStringA copies the
// text of an ID (from the table the module links in, LsModuleTexts) into the
// buffer, at most capacity - 1 bytes,
// always zero-terminated, and returns the number of bytes copied. An unknown
// ID gives an empty text and 0. A null buffer or a capacity below 1 writes
// nothing and gives 0. The instance handle does not choose the table natively;
// it is recorded so tests can see which handle the plug-in passed.
#ifndef QUORVANDINE_PLATFORM_LOAD_STRING_H
#define QUORVANDINE_PLATFORM_LOAD_STRING_H

#include "platform/win_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LsText {
    UINT uID;
    const char* text;
} LsText;

typedef struct LsEvent {
    HINSTANCE hInstance;
    LPSTR lpBuffer;
    UINT uID;
    int cchBufferMax;
} LsEvent;

#define LS_MAX_EVENTS 16

// The module's string table: the native counterpart of the string table in
// its resources, defined by the module (resources/string_table.cpp) and not
// here. Returns the entries and sets *count.
const LsText* LsModuleTexts(int* count);

// Test-only: LoadStringA reads `texts` (count entries, kept by the caller)
// instead of the module's table until LsRestoreTexts().
void LsOverrideTexts(const LsText* texts, int count);
void LsRestoreTexts(void);
// Forgets the call trace.
void LsResetEvents(void);
// Calls since the last reset, in order (the first LS_MAX_EVENTS of them).
int LsEventCount(void);
const LsEvent* LsEvents(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_PLATFORM_LOAD_STRING_H
