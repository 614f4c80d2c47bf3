// Native LoadStringA: the module's string table, from the header the
// resource script also reads.
#include "platform/load_string.h"

#include <cstring>

#include "resources/effect_strings.h"

namespace {

const LsText kModuleTexts[] = {
    {IDS_EFFECT_NAME, QV_TEXT_EFFECT_NAME},
    {IDS_EFFECT_GROUP, QV_TEXT_EFFECT_GROUP},
    {IDS_EFFECT_DESC, QV_TEXT_EFFECT_DESC},
};

const LsText* g_texts = kModuleTexts;
int g_textCount = static_cast<int>(sizeof kModuleTexts / sizeof kModuleTexts[0]);

LsEvent g_events[LS_MAX_EVENTS];
int g_eventCount = 0;

const char* FindText(UINT uID) {
    for (int i = 0; i < g_textCount; ++i) {
        if (g_texts[i].uID == uID) return g_texts[i].text;
    }
    return nullptr;
}

}  // namespace

extern "C" int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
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
    g_texts = kModuleTexts;
    g_textCount = static_cast<int>(sizeof kModuleTexts / sizeof kModuleTexts[0]);
}

extern "C" void LsResetEvents(void) { g_eventCount = 0; }

extern "C" int LsEventCount(void) { return g_eventCount; }

extern "C" const LsEvent* LsEvents(void) { return g_events; }
