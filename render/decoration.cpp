// The ring decoration: the distance transform and weights, the merge, and
// the hosts' ways of drawing it around a box. Behaviour in render/decoration.h.
#include "render/decoration.h"

#include <cstring>

namespace qv {

namespace {

constexpr uint8_t kFar = 255;  // distance "farther than kMaxRing"

int32_t RingWidth(uint32_t ringParam) {
    if (ringParam == 0) return kDefaultRing;
    if (ringParam > static_cast<uint32_t>(kMaxRing)) return kMaxRing;
    return static_cast<int32_t>(ringParam);
}

// min(d, neighbour + 1). d is at most kFar, so the result is too: a
// neighbour at kFar never lowers d, and nothing needs saturating.
inline unsigned Step(unsigned d, unsigned neighbour) {
    const unsigned via = neighbour + 1u;
    return via < d ? via : d;
}

enum class Sweep { kForward, kBackward };

// One pass of the distance transform over a row: first the three
// neighbours in the row already done (above in the forward pass, below in
// the backward one), which vectorises, then the neighbour just done in the
// same row, carried in a register along the row.
void PassRow(uint8_t* __restrict row, const uint8_t* __restrict done, size_t w, Sweep sweep) {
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
    if (sweep == Sweep::kForward) {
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
        PassRow(dist + y * w, y > 0 ? dist + (y - 1) * w : nullptr, w, Sweep::kForward);
    }
    for (size_t y = h; y-- > 0;) {
        PassRow(dist + y * w, y + 1 < h ? dist + (y + 1) * w : nullptr, w, Sweep::kBackward);
    }
}

}  // namespace

void DeriveRingWeights(const uint8_t* boxMask, uint8_t* weights, size_t width, size_t height,
                       uint32_t ringParam, uint32_t styleBits) {
    const size_t w = width;
    const size_t h = height;
    if (w == 0 || h == 0) return;
    const int32_t ring = RingWidth(ringParam);
    uint32_t style = styleBits & (kRingStyleHard | kRingStyleSoft | kRingStyleShadow);
    if (style == 0) style = kRingStyleHard;

    // Distances first, then turned into weights in place: the ring's weight
    // by distance from a table, then the shadow over it.
    DistanceToBox(boxMask, weights, w, h);
    uint8_t byDistance[256] = {0};
    for (int32_t d = 1; d <= ring; ++d) {
        int32_t weight = 0;
        if (style & kRingStyleHard) weight = 255;
        if (style & kRingStyleSoft) {
            const int32_t feather = 255 * (ring + 1 - d) / ring;
            if (feather > weight) weight = feather;
        }
        byDistance[d] = static_cast<uint8_t>(weight);
    }
    for (size_t i = 0; i < w * h; ++i) weights[i] = byDistance[weights[i]];
    if (style & kRingStyleShadow) {
        const size_t s = static_cast<size_t>(ring);
        for (size_t y = s; y < h; ++y) {
            uint8_t* row = weights + y * w;
            const uint8_t* boxRow = boxMask + y * w;
            const uint8_t* castRow = boxMask + (y - s) * w;
            for (size_t x = s; x < w; ++x) {
                if (castRow[x - s] == 0xFF && boxRow[x] != 0xFF && row[x] < kShadowWeight) {
                    row[x] = static_cast<uint8_t>(kShadowWeight);
                }
            }
        }
    }
}

int32_t MergeRingPixels(uint8_t* out, const uint8_t* composed, const uint8_t* weights,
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
            px[0] = BlendToward(px[0], toward[0], wt);
            px[1] = BlendToward(px[1], toward[1], wt);
            px[2] = BlendToward(px[2], toward[2], wt);
        }
    }
    return 0;
}

RingRegion RingAround(BoxRect box, int32_t ring, int32_t width, int32_t height) {
    const int32_t left = box.boxLeft - ring > 0 ? box.boxLeft - ring : 0;
    const int32_t top = box.boxTop - ring > 0 ? box.boxTop - ring : 0;
    const int32_t right = box.boxRight + ring < width ? box.boxRight + ring : width;
    const int32_t bottom = box.boxBottom + ring < height ? box.boxBottom + ring : height;
    return RingRegion{left, top, right - left, bottom - top};
}

void BuildRingWeights(BoxRect box, RingRegion region, int32_t ring, uint32_t styleBits,
                      uint8_t* boxMask, uint8_t* weights) {
    const size_t w = static_cast<size_t>(region.width);
    std::memset(boxMask, 0, w * static_cast<size_t>(region.height));
    const size_t run = static_cast<size_t>(box.boxRight - box.boxLeft);
    if (run != 0) {
        for (int32_t r = box.boxTop; r < box.boxBottom; ++r) {
            std::memset(boxMask + static_cast<size_t>(r - region.top) * w +
                            static_cast<size_t>(box.boxLeft - region.left),
                        0xFF, run);
        }
    }
    DeriveRingWeights(boxMask, weights, w, static_cast<size_t>(region.height),
                      static_cast<uint32_t>(ring), styleBits);
}

void DecoratePacked(uint8_t* out, size_t pitch, int32_t bytesPerPixel, int32_t width,
                    int32_t height, BoxRect box, int32_t ring, uint32_t styleBits, uint32_t colour,
                    const RingScratch& scratch) {
    const RingRegion region = RingAround(box, ring, width, height);
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const size_t at =
        static_cast<size_t>(region.top) * pitch + static_cast<size_t>(region.left) * bpp;
    const size_t left = static_cast<size_t>(region.left) * bpp;
    // The merge reads the composed pixels from a frame of its own.
    for (int32_t r = 0; r < region.height; ++r) {
        std::memcpy(scratch.composed + static_cast<size_t>(r) * pitch + left,
                    out + at + static_cast<size_t>(r) * pitch,
                    static_cast<size_t>(region.width) * bpp);
    }
    BuildRingWeights(box, region, ring, styleBits, scratch.boxMask, scratch.weights);
    MergeRingPixels(out + at, scratch.composed + left, scratch.weights, colour, region.width,
                    region.height, static_cast<int32_t>(pitch), bytesPerPixel);
}

void BlendPlane(uint8_t* plane, size_t pitch, size_t step, int32_t width, int32_t height,
                const uint8_t* weights, size_t weightPitch, int32_t sx, int32_t sy, uint8_t value) {
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = plane + static_cast<size_t>(r) * pitch;
        const uint8_t* w = weights + static_cast<size_t>(r * sy) * weightPitch;
        for (int32_t c = 0; c < width; ++c) {
            const int32_t wt = w[static_cast<size_t>(c * sx)];
            if (wt == 0) continue;
            uint8_t* px = row + static_cast<size_t>(c) * step;
            *px = BlendToward(*px, value, wt);
        }
    }
}

}  // namespace qv
