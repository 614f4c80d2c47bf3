// Our stand-in KRM32 library: a ring, feathered edge and drop shadow around
// the box, blended toward one colour. Behaviour in hostlib/krm32_standin.h.
#include "hostlib/krm32_standin.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr uint8_t kFar = 255;  // distance "farther than KRM32_MAX_RING"

int32_t RingWidth(uint32_t dwMaskParam) {
    if (dwMaskParam == 0) return KRM32_DEFAULT_RING;
    if (dwMaskParam > static_cast<uint32_t>(KRM32_MAX_RING)) return KRM32_MAX_RING;
    return static_cast<int32_t>(dwMaskParam);
}

inline uint8_t Step(uint8_t d, uint8_t neighbour) {
    const uint8_t via = neighbour == kFar ? kFar : static_cast<uint8_t>(neighbour + 1);
    return via < d ? via : d;
}

// Chessboard distance to the nearest box pixel, saturated at kFar, in dist
// (0 inside the box). Two raster passes over the 8-neighbourhood with unit
// steps give the exact chessboard distance.
void DistanceToBox(const uint8_t* box, uint8_t* dist, size_t w, size_t h) {
    const size_t n = w * h;
    for (size_t i = 0; i < n; ++i) dist[i] = box[i] == 0xFF ? 0 : kFar;
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = dist + y * w;
        const uint8_t* up = y > 0 ? row - w : nullptr;
        for (size_t x = 0; x < w; ++x) {
            uint8_t d = row[x];
            if (d == 0) continue;
            if (x > 0) d = Step(d, row[x - 1]);
            if (up != nullptr) {
                if (x > 0) d = Step(d, up[x - 1]);
                d = Step(d, up[x]);
                if (x + 1 < w) d = Step(d, up[x + 1]);
            }
            row[x] = d;
        }
    }
    for (size_t y = h; y-- > 0;) {
        uint8_t* row = dist + y * w;
        const uint8_t* down = y + 1 < h ? row + w : nullptr;
        for (size_t x = w; x-- > 0;) {
            uint8_t d = row[x];
            if (d == 0) continue;
            if (x + 1 < w) d = Step(d, row[x + 1]);
            if (down != nullptr) {
                if (x + 1 < w) d = Step(d, down[x + 1]);
                d = Step(d, down[x]);
                if (x > 0) d = Step(d, down[x - 1]);
            }
            row[x] = d;
        }
    }
}

inline uint8_t Blend(uint8_t composed, int32_t colour, int32_t w) {
    const int32_t c = composed;
    return static_cast<uint8_t>(c + (colour - c) * w / 255);
}

}  // namespace

extern "C" int32_t KRAPI krBuildMask(const uint8_t* lpBoxMask, uint8_t* lpDerivedMask,
                                     int32_t nWidth, int32_t nHeight, uint32_t dwMaskParam,
                                     uint32_t dwStyle, void* /*lpHostData*/) {
    if (lpBoxMask == nullptr || lpDerivedMask == nullptr || nWidth < 0 || nHeight < 0) return -1;
    if (dwMaskParam == KRM32_MASK_PARAM_FAIL) return -1;
    const size_t w = static_cast<size_t>(nWidth);
    const size_t h = static_cast<size_t>(nHeight);
    if (w == 0 || h == 0) return 0;

    const int32_t ring = RingWidth(dwMaskParam);
    uint32_t style = dwStyle & (KRM32_STYLE_HARD | KRM32_STYLE_SOFT | KRM32_STYLE_SHADOW);
    if (style == 0) style = KRM32_STYLE_HARD;

    // Distances first, then turned into weights in place.
    DistanceToBox(lpBoxMask, lpDerivedMask, w, h);
    const bool hard = (style & KRM32_STYLE_HARD) != 0;
    const bool soft = (style & KRM32_STYLE_SOFT) != 0;
    const bool shadow = (style & KRM32_STYLE_SHADOW) != 0;
    const size_t s = static_cast<size_t>(ring);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = lpDerivedMask + y * w;
        const uint8_t* boxRow = lpBoxMask + y * w;
        const uint8_t* castRow = shadow && y >= s ? lpBoxMask + (y - s) * w : nullptr;
        for (size_t x = 0; x < w; ++x) {
            const int32_t d = row[x];
            int32_t weight = 0;
            if (d >= 1 && d <= ring) {
                if (hard) weight = 255;
                if (soft) {
                    const int32_t feather = 255 * (ring + 1 - d) / ring;
                    if (feather > weight) weight = feather;
                }
            }
            if (castRow != nullptr && x >= s && boxRow[x] != 0xFF && castRow[x - s] == 0xFF &&
                KRM32_SHADOW_WEIGHT > weight) {
                weight = KRM32_SHADOW_WEIGHT;
            }
            row[x] = static_cast<uint8_t>(weight);
        }
    }
    return 0;
}

extern "C" int32_t KRAPI krMergeFrame(uint8_t* lpOutRegion, const uint8_t* lpComposed,
                                      const uint8_t* lpDerivedMask, uint32_t dwMergeParam,
                                      int32_t nWidth, int32_t nHeight, int32_t pitch,
                                      uint32_t /*dwStyleFlag*/, uint32_t /*dwMaskFlag*/) {
    if (lpOutRegion == nullptr || lpComposed == nullptr || lpDerivedMask == nullptr) return -1;
    if (nWidth < 0 || nHeight < 0 || static_cast<int64_t>(pitch) < 3 * static_cast<int64_t>(nWidth)) {
        return -1;
    }
    const int32_t colour[3] = {static_cast<int32_t>((dwMergeParam >> 16) & 0xFFu),  // blue
                               static_cast<int32_t>((dwMergeParam >> 8) & 0xFFu),   // green
                               static_cast<int32_t>(dwMergeParam & 0xFFu)};         // red
    const size_t w = static_cast<size_t>(nWidth);
    const size_t rowBytes = 3 * w;
    for (int32_t r = 0; r < nHeight; ++r) {
        const size_t offset = static_cast<size_t>(r) * static_cast<size_t>(pitch);
        uint8_t* out = lpOutRegion + offset;
        const uint8_t* src = lpComposed + offset;
        const uint8_t* weights = lpDerivedMask + static_cast<size_t>(r) * w;
        std::memcpy(out, src, rowBytes);
        for (size_t c = 0; c < w; ++c) {
            const int32_t wt = weights[c];
            if (wt == 0) continue;
            uint8_t* px = out + 3 * c;
            px[0] = Blend(px[0], colour[0], wt);
            px[1] = Blend(px[1], colour[1], wt);
            px[2] = Blend(px[2], colour[2], wt);
        }
    }
    return 0;
}
