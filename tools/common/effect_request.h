// One place for what every tool hands krDLLApplyEffect: the request a user
// asked for (--region, --border, --style, --color), parsed the same way
// everywhere, and the EffFrame record built from it (rows qv::FramePitch apart).
#ifndef QUORVANDINE_TOOLS_COMMON_EFFECT_REQUEST_H
#define QUORVANDINE_TOOLS_COMMON_EFFECT_REQUEST_H

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/effect_api.h"
#include "render/box_transition.h"
#include "render/decoration.h"
#include "tools/common/krm_serve.h"

namespace tool {

struct EffectRequest {
    int32_t left = 0, top = 0, width = 0, height = 0;  // the region
    float progress = 0.0f;
    uint32_t flags = EFF_DIR_GROW;  // direction bit
    uint32_t style = 0;
    uint32_t mergeParam = 0x00FFFFFFu;  // white
    uint32_t maskParam = 0;
};

// --style: border, soft or shadow (the decoration's ring styles, qv::kRingStyle*
// bits); false for anything else.
inline bool ParseStyle(const std::string& text, uint32_t* style) {
    return qv::RingStyleFromName(text.c_str(), style);
}

// --color: RRGGBB, #RRGGBB or 0xRRGGBB, as the merge routine's 0x00BBGGRR.
inline bool ParseColor(const std::string& text, uint32_t* mergeParam) {
    std::string hex = text;
    if (!hex.empty() && hex[0] == '#') {
        hex.erase(0, 1);
    } else if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) {
        hex.erase(0, 2);
    }
    if (hex.size() != 6) return false;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
    *mergeParam = static_cast<uint32_t>((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    return true;
}

// A whole number of at most maxDigits digits (no sign, no spaces) from lo to hi.
inline bool ParseWhole(const std::string& text, size_t maxDigits, long lo, long hi, long* n) {
    if (text.empty() || text.size() > maxDigits) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    *n = std::strtol(text.c_str(), nullptr, 10);
    return *n >= lo && *n <= hi;
}

// --border: the ring width the decoration draws, 1 to qv::kMaxRing.
inline bool ParseBorder(const std::string& text, uint32_t* maskParam) {
    long n = 0;
    if (!ParseWhole(text, 4, 1, qv::kMaxRing, &n)) return false;
    *maskParam = static_cast<uint32_t>(n);
    return true;
}

// --region X,Y,W,H: whole numbers, X and Y from 0, W and H from 1, each at most 65536
// (the frame's size is checked where it is known); false for anything else.
inline bool ParseRegion(const std::string& text, int32_t region[4]) {
    int32_t values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) return false;
        const std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        long n = 0;
        if (!ParseWhole(part, 5, i < 2 ? 0 : 1, 65536, &n)) return false;
        values[i] = static_cast<int32_t>(n);
        start = comma + 1;
    }
    std::memcpy(region, values, sizeof values);
    return true;
}

// The header of three 24-bit frames of one size; top row first unless
// bottomUp.
inline BITMAPINFOHEADER MakeFrameHeader(int32_t width, int32_t height, bool bottomUp) {
    BITMAPINFOHEADER header;
    std::memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = bottomUp ? height : -height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    return header;
}

// The record for one frame; the frames share the header's width and pitch.
inline EffFrame MakeEffFrame(const EffectRequest& r, const BITMAPINFOHEADER* header, uint8_t* out,
                             const uint8_t* a, const uint8_t* b) {
    EffFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.lpOutBits = out;
    frame.lpFormat = header;
    frame.lpBitsA = a;
    frame.lpBitsB = b;
    frame.dwFlags = r.flags;
    frame.dwStyle = r.style;
    frame.dwMergeParam = r.mergeParam;
    frame.dwMaskParam = r.maskParam;
    frame.fProgress = r.progress;
    frame.nLeft = r.left;
    frame.nTop = r.top;
    frame.nWidth = r.width;
    frame.nHeight = r.height;
    return frame;
}

// The request as quorvandine --engine krm sends it to krm-host.exe --serve
// for a frame of width x height pixels, and back as the server reads it.
inline KrmServeRequest ToServeRequest(const EffectRequest& r, int32_t width, int32_t height) {
    KrmServeRequest q{};
    q.magic = KRM_SERVE_REQUEST_MAGIC;
    q.width = width;
    q.height = height;
    q.left = r.left;
    q.top = r.top;
    q.regionWidth = r.width;
    q.regionHeight = r.height;
    std::memcpy(&q.progressBits, &r.progress, sizeof q.progressBits);
    q.flags = r.flags;
    q.style = r.style;
    q.mergeParam = r.mergeParam;
    q.maskParam = r.maskParam;
    return q;
}

inline EffectRequest FromServeRequest(const KrmServeRequest& q) {
    EffectRequest r;
    r.left = q.left;
    r.top = q.top;
    r.width = q.regionWidth;
    r.height = q.regionHeight;
    std::memcpy(&r.progress, &q.progressBits, sizeof r.progress);
    r.flags = q.flags;
    r.style = q.style;
    r.mergeParam = q.mergeParam;
    r.maskParam = q.maskParam;
    return r;
}

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_EFFECT_REQUEST_H
