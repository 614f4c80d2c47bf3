// The effect's user-visible texts and their string-table IDs, written once.
// Read by the resource compiler for Quorvandine.rc and by the native build's
// LoadStringA stand-in, so both builds load the very same bytes. Plain 7-bit
// text only: the ANSI conversion then leaves every byte as it is.
// Only #define lines here: the resource compiler reads this file too.
#ifndef QUORVANDINE_RESOURCES_EFFECT_STRINGS_H
#define QUORVANDINE_RESOURCES_EFFECT_STRINGS_H

#define IDS_EFFECT_NAME 101   // loaded into EffInfo::szName (20 bytes)
#define IDS_EFFECT_GROUP 102  // loaded into EffInfo::szGroup (25 bytes)
#define IDS_EFFECT_DESC 103   // loaded into EffInfo::szDesc (129 bytes)

#define QV_TEXT_EFFECT_NAME "Quorvandine"
#define QV_TEXT_EFFECT_GROUP "Stretch"
#define QV_TEXT_EFFECT_DESC "Vb grows into the frame in a rectangle that starts from the center."

#endif  // QUORVANDINE_RESOURCES_EFFECT_STRINGS_H
