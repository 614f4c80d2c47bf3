// A 24-bit frame as the plug-in sees one: 3 bytes a pixel (blue, green, red),
// rows the plug-in's FramePitch(width) bytes apart, top row first.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/effect_request.h"
#include "tools/common/output_file.h"

namespace cli {

using tool::ToolError;

struct Bgr {
    uint8_t b, g, r;
};

struct Image {
    int width = 0;
    int height = 0;
    int pitch = 0;
    std::vector<uint8_t> bits;

    Image() = default;
    Image(int w, int h);

    uint8_t* Row(int y) {
        return bits.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    }
    const uint8_t* Row(int y) const {
        return bits.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    }
    void Put(int x, int y, Bgr c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = Row(y) + 3 * x;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    // Fills the rectangle, clipped to the picture.
    void Fill(int x, int y, int w, int h, Bgr c);
};

// The plug-in's own row pitch for a width.
inline int PitchOf(int width) { return tool::RowPitch(width); }

// Draws text in the built-in 5x7 font, each dot scale x scale pixels, on a
// dark backdrop when backdrop is set. Lower case draws as upper case.
void DrawText(Image* image, int x, int y, const std::string& text, int scale, Bgr colour,
              bool backdrop);
int TextWidth(const std::string& text, int scale);
inline int TextHeight(int scale) { return 7 * scale; }

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_H
