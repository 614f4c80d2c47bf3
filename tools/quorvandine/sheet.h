// The labelled contact sheet: one row per direction, the transition at
// progress 0, 0.25, 0.5, 0.75 and 1.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SHEET_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SHEET_H

#include <cstdint>
#include <vector>

#include "tools/quorvandine/image.h"

namespace cli {

struct SheetRow {
    uint32_t direction = 0;
    std::vector<Image> pictures;  // full-size rendered frames
    std::vector<float> progress;
};

Image DrawSheet(const std::vector<SheetRow>& rows, bool decorated);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SHEET_H
