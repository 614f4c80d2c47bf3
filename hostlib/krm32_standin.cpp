// Our stand-in KRM32 library: a ring, feathered edge and drop shadow around
// the box, blended toward one colour. Behaviour in hostlib/krm32_standin.h.
#include "hostlib/krm32_standin.h"

#include <cstddef>
#include <cstring>

#include "hostlib/ring_decoration.h"

namespace {

constexpr uint8_t kFar = 255;  // distance "farther than KRM32_MAX_RING"

int32_t RingWidth(uint32_t dwMaskParam) {
    if (dwMaskParam == 0) return KRM32_DEFAULT_RING;
    if (dwMaskParam > static_cast<uint32_t>(KRM32_MAX_RING)) return KRM32_MAX_RING;
    return static_cast<int32_t>(dwMaskParam);
}

// min(d, neighbour + 1). d is at most kFar, so the result is too: a
// neighbour at kFar never lowers d, and nothing needs saturating.
inline unsigned Step(unsigned d, unsigned neighbour) {
    const unsigned via = neighbour + 1u;
    return via < d ? via : d;
}

// One pass of the distance transform over a row: first the three
// neighbours in the row already done (above in the forward pass, below in
// the backward one), which vectorises, then the neighbour just done in the
// same row, carried in a register along the row.
void PassRow(uint8_t* __restrict row, const uint8_t* __restrict done, size_t w, bool forward) {
    if (done != nullptr) {
        if (w == 1) {
            row[0] = static_cast<uint8_t>(Step(row[0], done[0]));
        } else {
            row[0] = static_cast<uint8_t>(Step(Step(row[0], done[0]), done[1]));
            for (size_t x = 1; x + 1 < w; ++x) {
                row[x] = static_cast<uint8_t>(
                    Step(Step(Step(row[x], done[x - 1]), done[x]), done[x + 1]));
            }
            row[w - 1] = static_cast<uint8_t>(Step(Step(row[w - 1], done[w - 2]), done[w - 1]));
        }
    }
    if (forward) {
        unsigned run = row[0];
        for (size_t x = 1; x < w; ++x) {
            run = Step(row[x], run);
            row[x] = static_cast<uint8_t>(run);
        }
    } else {
        unsigned run = row[w - 1];
        for (size_t x = w - 1; x-- > 0;) {
            run = Step(row[x], run);
            row[x] = static_cast<uint8_t>(run);
        }
    }
}

// Chessboard distance to the nearest box pixel, saturated at kFar, in dist
// (0 inside the box). A forward and a backward raster pass over the
// 8-neighbourhood with unit steps give the exact chessboard distance.
void DistanceToBox(const uint8_t* __restrict box, uint8_t* __restrict dist, size_t w, size_t h) {
    const size_t n = w * h;
    for (size_t i = 0; i < n; ++i) dist[i] = box[i] == 0xFF ? 0 : kFar;
    for (size_t y = 0; y < h; ++y) {
        PassRow(dist + y * w, y > 0 ? dist + (y - 1) * w : nullptr, w, true);
    }
    for (size_t y = h; y-- > 0;) {
        PassRow(dist + y * w, y + 1 < h ? dist + (y + 1) * w : nullptr, w, false);
    }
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

    // Distances first, then turned into weights in place: the ring's weight
    // by distance from a table, then the shadow over it.
    DistanceToBox(lpBoxMask, lpDerivedMask, w, h);
    uint8_t byDistance[256] = {0};
    for (int32_t d = 1; d <= ring; ++d) {
        int32_t weight = 0;
        if (style & KRM32_STYLE_HARD) weight = 255;
        if (style & KRM32_STYLE_SOFT) {
            const int32_t feather = 255 * (ring + 1 - d) / ring;
            if (feather > weight) weight = feather;
        }
        byDistance[d] = static_cast<uint8_t>(weight);
    }
    for (size_t i = 0; i < w * h; ++i) lpDerivedMask[i] = byDistance[lpDerivedMask[i]];
    if (style & KRM32_STYLE_SHADOW) {
        const size_t s = static_cast<size_t>(ring);
        for (size_t y = s; y < h; ++y) {
            uint8_t* row = lpDerivedMask + y * w;
            const uint8_t* boxRow = lpBoxMask + y * w;
            const uint8_t* castRow = lpBoxMask + (y - s) * w;
            for (size_t x = s; x < w; ++x) {
                if (castRow[x - s] == 0xFF && boxRow[x] != 0xFF && row[x] < KRM32_SHADOW_WEIGHT) {
                    row[x] = KRM32_SHADOW_WEIGHT;
                }
            }
        }
    }
    return 0;
}

extern "C" int32_t MergeRingPixels(uint8_t* out, const uint8_t* composed, const uint8_t* weights,
                                   uint32_t colour, int32_t width, int32_t height, int32_t pitch,
                                   int32_t bytesPerPixel) {
    if (out == nullptr || composed == nullptr || weights == nullptr) return -1;
    if (bytesPerPixel < 3 || bytesPerPixel > 4) return -1;
    if (width < 0 || height < 0 ||
        static_cast<int64_t>(pitch) < bytesPerPixel * static_cast<int64_t>(width)) {
        return -1;
    }
    const int32_t toward[3] = {static_cast<int32_t>((colour >> 16) & 0xFFu),  // blue
                               static_cast<int32_t>((colour >> 8) & 0xFFu),   // green
                               static_cast<int32_t>(colour & 0xFFu)};         // red
    const size_t w = static_cast<size_t>(width);
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const size_t rowBytes = bpp * w;
    for (int32_t r = 0; r < height; ++r) {
        const size_t offset = static_cast<size_t>(r) * static_cast<size_t>(pitch);
        uint8_t* row = out + offset;
        const uint8_t* rowWeights = weights + static_cast<size_t>(r) * w;
        // The fourth byte (alpha) comes over with the copy and is not blended.
        std::memcpy(row, composed + offset, rowBytes);
        for (size_t c = 0; c < w; ++c) {
            const int32_t wt = rowWeights[c];
            if (wt == 0) continue;
            uint8_t* px = row + bpp * c;
            px[0] = qv::BlendToward(px[0], toward[0], wt);
            px[1] = qv::BlendToward(px[1], toward[1], wt);
            px[2] = qv::BlendToward(px[2], toward[2], wt);
        }
    }
    return 0;
}

extern "C" int32_t KRAPI krMergeFrame(uint8_t* lpOutRegion, const uint8_t* lpComposed,
                                      const uint8_t* lpDerivedMask, uint32_t dwMergeParam,
                                      int32_t nWidth, int32_t nHeight, int32_t pitch,
                                      uint32_t /*dwStyleFlag*/, uint32_t /*dwMaskFlag*/) {
    return MergeRingPixels(lpOutRegion, lpComposed, lpDerivedMask, dwMergeParam, nWidth, nHeight,
                           pitch, 3);
}
