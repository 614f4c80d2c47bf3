// The module's string table for the native build: the same entries as the
// STRINGTABLE of Quorvandine.rc, from the same header, for the LoadStringA
// stand-in to read.
#include "platform/load_string.h"
#include "resources/effect_strings.h"

namespace {

const LsText kModuleTexts[] = {
    {IDS_EFFECT_NAME, QV_TEXT_EFFECT_NAME},
    {IDS_EFFECT_GROUP, QV_TEXT_EFFECT_GROUP},
    {IDS_EFFECT_DESC, QV_TEXT_EFFECT_DESC},
};

}  // namespace

extern "C" const LsText* LsModuleTexts(int* count) {
    *count = static_cast<int>(sizeof kModuleTexts / sizeof kModuleTexts[0]);
    return kModuleTexts;
}
