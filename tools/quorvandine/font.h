// The built-in 5x7 bitmap font the contact sheet and the built-in clips write with.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_FONT_H
#define QUORVANDINE_TOOLS_QUORVANDINE_FONT_H

#include <string>

#include "tools/quorvandine/image.h"

namespace cli {

// Draws text in the built-in 5x7 font, each dot scale x scale pixels, on a
// dark backdrop when backdrop is set. Lower case draws as upper case.
void DrawText(Image* image, int x, int y, const std::string& text, int scale, Bgr colour,
              bool backdrop);
int TextWidth(const std::string& text, int scale);
inline int TextHeight(int scale) { return 7 * scale; }

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_FONT_H
