/*
 * Builds the expected RGBA frame by splitting each input into two three-byte images, one holding
 * the RGB bytes and one holding the alpha repeated three times, and rendering each pair with the
 * same progress and direction. Only the RGB run gets the ring, style and colour. ExpectedFrame
 * does the split and joins the results; Render3 adds row padding, calls the renderer and strips
 * the padding again. A refused render comes back as an empty vector, which ExpectedFrame passes on
 * as an empty frame. The other two functions help report a mismatch.
 */
#include "tests/frei0r/frei0r_reference.h"

#include <cstring>
#include <sstream>

#include "hostlib/krm32_standin.h"
#include "plugin/effect_api.h"
#include "render/box_transition.h"

namespace {

// The 3-byte renderer through the .krm's export, on frames with the host's
// row padding. Returns the region's bytes, rows of 3 * width without padding.
std::vector<uint8_t> Render3(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             int32_t width, int32_t height, float progress, uint32_t dwFlags,
                             uint32_t dwStyle, uint32_t dwMaskParam, uint32_t dwMergeParam) {
    const size_t pitch = static_cast<size_t>(qv::FramePitch(width));
    std::vector<uint8_t> fa(pitch * height), fb(pitch * height), out(pitch * height);
    // The source rows are packed while the renderer's rows are pitch bytes apart, so they are
    // copied one at a time; padding bytes stay zero.
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(&fa[r * pitch], &a[size_t(r) * width * 3], size_t(width) * 3);
        std::memcpy(&fb[r * pitch], &b[size_t(r) * width * 3], size_t(width) * 3);
    }
    BITMAPINFOHEADER header = {};
    header.biWidth = width;
    EffFrame frame = {};
    frame.lpOutBits = out.data();
    frame.lpFormat = &header;
    frame.lpBitsA = fa.data();
    frame.lpBitsB = fb.data();
    frame.dwFlags = dwFlags;
    frame.dwStyle = dwStyle;
    frame.dwMaskParam = dwMaskParam;
    frame.dwMergeParam = dwMergeParam;
    frame.fProgress = progress;
    frame.nWidth = width;
    frame.nHeight = height;
    int context = 0;
    if (krDLLApplyEffect(&context, &frame, nullptr) != 1) return {};
    std::vector<uint8_t> region(size_t(width) * height * 3);
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(&region[size_t(r) * width * 3], &out[r * pitch], size_t(width) * 3);
    }
    return region;
}

}  // namespace

std::vector<uint8_t> ExpectedFrame(const uint8_t* in1, const uint8_t* in2, int32_t width,
                                   int32_t height, const Frei0rParams& params) {
    const size_t n = size_t(width) * height;
    std::vector<uint8_t> rgb1(n * 3), rgb2(n * 3), alpha1(n * 3), alpha2(n * 3);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&rgb1[3 * i], in1 + 4 * i, 3);
        std::memcpy(&rgb2[3 * i], in2 + 4 * i, 3);
        std::memset(&alpha1[3 * i], in1[4 * i + 3], 3);
        std::memset(&alpha2[3 * i], in2[4 * i + 3], 3);
    }
    const float p = static_cast<float>(params.progress);
    const uint32_t dir = params.shrink ? EFF_DIR_SHRINK : EFF_DIR_GROW;
    // The cast drops the fraction: 5.9 becomes 5, and 0.5 becomes 0, which also makes the style 0
    // in the RGB render.
    const uint32_t ring = static_cast<uint32_t>(params.border);
    static const uint32_t kStyles[] = {KRM32_STYLE_HARD, KRM32_STYLE_SOFT, KRM32_STYLE_SHADOW};
    // The merge moves byte 0 toward the colour's top byte; byte 0 is red.
    const uint32_t colour =
        uint32_t(params.rgb[0]) << 16 | uint32_t(params.rgb[1]) << 8 | params.rgb[2];
    // For rgb {255, 0, 64} the colour passed here is 0xFF0040.
    const std::vector<uint8_t> rgb = Render3(rgb1, rgb2, width, height, p, dir,
                                             ring != 0 ? kStyles[params.style] : 0, ring, colour);
    const std::vector<uint8_t> alpha = Render3(alpha1, alpha2, width, height, p, dir, 0, 0, 0);
    if (rgb.empty() || alpha.empty()) return {};
    std::vector<uint8_t> out(n * 4);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&out[4 * i], &rgb[3 * i], 3);
        // The alpha image went in with three equal bytes per pixel and was rendered without
        // decoration, so the first byte of each triple is the copied alpha.
        out[4 * i + 3] = alpha[3 * i];
    }
    return out;
}

std::string Describe(const Frei0rParams& params) {
    std::ostringstream s;
    s << "progress " << params.progress << (params.shrink ? " shrink" : " grow") << " border "
      << params.border << " style " << params.style << " colour " << int(params.rgb[0]) << ","
      << int(params.rgb[1]) << "," << int(params.rgb[2]);
    return s.str();
}

long FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return -1;
}
