// krDLLGetEffInfo: the descriptor the host reads before the first frame.
// Writes the three texts and the nine words, field by field, and nothing
// else: the host keeps its own bytes in the gaps and past offset 268.
#include "plugin/effect_api.h"
#include "plugin/module.h"
#include "resources/effect_strings.h"

extern "C" int32_t KRAPI krDLLGetEffInfo(EffInfo* lpInfo) {
    if (lpInfo == nullptr) return 1;

    // LoadStringA cuts each text to its field and always terminates it, so no
    // text runs into the next field.
    LoadStringA(g_hInstance, IDS_EFFECT_NAME, lpInfo->szName, sizeof lpInfo->szName);
    LoadStringA(g_hInstance, IDS_EFFECT_GROUP, lpInfo->szGroup, sizeof lpInfo->szGroup);
    LoadStringA(g_hInstance, IDS_EFFECT_DESC, lpInfo->szDesc, sizeof lpInfo->szDesc);

    lpInfo->dwInfo196 = 0;
    lpInfo->dwInfo248 = 0;
    lpInfo->dwInfo200 = EFF_DIR_GROW | EFF_DIR_SHRINK;
    lpInfo->dwInfo212 = EFF_STYLE_DECOR | 0x02u;  // 0x02 is read by the host library only
    lpInfo->dwInfo204 = EFF_DIR_GROW;
    lpInfo->dwInfo208 = EFF_DIR_SHRINK;
    lpInfo->dwInfo216 = 0;
    lpInfo->dwInfo220 = 0;
    lpInfo->dwInfo264 = 40;
    return 1;
}
