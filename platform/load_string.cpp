// Native LoadStringA over the module's string table, which the module links
// in as it carries its resources on Windows (LsModuleTexts).
#include "platform/load_string.h"

#include <cstring>

namespace {

// Kept as a bare pointer, so an overriding table must stay alive until it is replaced or
// LsRestoreTexts is called.
const LsText* g_texts = nullptr;  // null: the module's own table
int g_textCount = 0;

LsEvent g_events[LS_MAX_EVENTS];
int g_eventCount = 0;

const char* FindText(UINT uID) {
    int count = g_textCount;
    // With no override, LsModuleTexts gives both the table and, through count, its length. The
    // first entry with the ID wins.
    const LsText* texts = g_texts != nullptr ? g_texts : LsModuleTexts(&count);
    for (int i = 0; i < count; ++i) {
        if (texts[i].uID == uID) return texts[i].text;
    }
    return nullptr;
}

}  // namespace

extern "C" int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    // Recorded before the arguments are checked, so refused calls show up too. The count goes on
    // past LS_MAX_EVENTS while the array keeps the first ones.
    if (g_eventCount < LS_MAX_EVENTS) {
        g_events[g_eventCount] = LsEvent{hInstance, lpBuffer, uID, cchBufferMax};
    }
    ++g_eventCount;
    if (lpBuffer == nullptr || cchBufferMax < 1) return 0;
    const char* text = FindText(uID);
    if (text == nullptr) {
        lpBuffer[0] = '\0';
        return 0;
    }
    size_t n = std::strlen(text);
    // One byte is kept for the terminator: a 10 character text in a buffer of 5 is cut to 4, and 4
    // is returned.
    const size_t room = static_cast<size_t>(cchBufferMax) - 1;
    if (n > room) n = room;
    std::memcpy(lpBuffer, text, n);
    lpBuffer[n] = '\0';
    return static_cast<int>(n);
}

extern "C" void LsOverrideTexts(const LsText* texts, int count) {
    g_texts = texts;
    g_textCount = count;
}

extern "C" void LsRestoreTexts(void) {
    g_texts = nullptr;
    g_textCount = 0;
}

extern "C" void LsResetEvents(void) { g_eventCount = 0; }

extern "C" int LsEventCount(void) { return g_eventCount; }

extern "C" const LsEvent* LsEvents(void) { return g_events; }
