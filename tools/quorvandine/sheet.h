// The labelled contact sheet: one row per cut of a join (or per direction of
// --transition-only), the transition at progress 0, 0.25, 0.5, 0.75 and 1.
// Each frame is made small as soon as it is rendered, so a join of many cuts
// keeps thumbnails only.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SHEET_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SHEET_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/quorvandine/image.h"

namespace cli {

// The progress values a row shows.
constexpr int kSheetCells = 5;
extern const float kSheetProgress[kSheetCells];

struct SheetRow {
    std::string heading;        // upper case draws best: the font has no lower case
    std::vector<Image> thumbs;  // kSheetCells of them, made by SheetThumb
};

// A rendered frame at the size the sheet shows it: at most 320 pixels wide.
Image SheetThumb(const Image& frame);
// "GROW: THE INCOMING CLIP GROWS FROM THE CENTRE", and the shrinking one.
std::string DirectionWords(uint32_t direction);

Image DrawSheet(const std::vector<SheetRow>& rows);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SHEET_H
