// A literal model of our stand-in KRM32 library's decoration, written from
// its documented behaviour (hostlib/krm32_standin.h), pixel by pixel, for
// the native tests and the Windows host alike.
#ifndef QUORVANDINE_TESTS_STANDIN_MODEL_H
#define QUORVANDINE_TESTS_STANDIN_MODEL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Chessboard distance from (x, y) to the nearest 0xFF byte of the mask, by
// looking at every pixel; -1 when the mask has none.
inline int32_t ModelDistance(const std::vector<uint8_t>& box, int32_t w, int32_t h, int32_t x,
                             int32_t y) {
    int32_t best = -1;
    for (int32_t by = 0; by < h; ++by) {
        for (int32_t bx = 0; bx < w; ++bx) {
            if (box[static_cast<size_t>(by) * static_cast<size_t>(w) + static_cast<size_t>(bx)] !=
                0xFF)
                continue;
            const int32_t d =
                std::abs(bx - x) > std::abs(by - y) ? std::abs(bx - x) : std::abs(by - y);
            if (best < 0 || d < best) best = d;
        }
    }
    return best;
}

// Weight of one pixel given its distance d to the box (-1: no box).
inline uint8_t ModelWeight(const std::vector<uint8_t>& box, int32_t w, int32_t x, int32_t y,
                           int32_t d, uint32_t maskParam, uint32_t style) {
    auto inBox = [&](int32_t px, int32_t py) {
        return box[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)] ==
               0xFF;
    };
    if (inBox(x, y)) return 0;
    const int32_t ring =
        maskParam == 0 ? 4 : (maskParam > 254 ? 254 : static_cast<int32_t>(maskParam));
    uint32_t bits = style & 0x70u;
    if (bits == 0) bits = 0x10u;
    int32_t weight = 0;
    const bool inRing = d >= 1 && d <= ring;
    if ((bits & 0x10u) && inRing) weight = 255;
    if ((bits & 0x20u) && inRing) {
        const int32_t f = 255 * (ring + 1 - d) / ring;
        if (f > weight) weight = f;
    }
    if ((bits & 0x40u) && x >= ring && y >= ring && inBox(x - ring, y - ring) && weight < 128) {
        weight = 128;
    }
    return static_cast<uint8_t>(weight);
}

// The whole derived mask, brute force (small masks only).
inline std::vector<uint8_t> ModelDerivedMask(const std::vector<uint8_t>& box, int32_t w, int32_t h,
                                             uint32_t maskParam, uint32_t style) {
    std::vector<uint8_t> out(box.size());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            out[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                ModelWeight(box, w, x, y, ModelDistance(box, w, h, x, y), maskParam, style);
        }
    }
    return out;
}

// The derived mask for a box that is one rectangle (columns left..right-1,
// rows top..bottom-1), where the distance is a formula; any size.
inline std::vector<uint8_t> ModelDerivedMaskForRect(const std::vector<uint8_t>& box, int32_t w,
                                                    int32_t h, int32_t left, int32_t right,
                                                    int32_t top, int32_t bottom, uint32_t maskParam,
                                                    uint32_t style) {
    std::vector<uint8_t> out(box.size());
    const bool empty = left >= right || top >= bottom;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            int32_t d = -1;
            if (!empty) {
                const int32_t dx = x < left ? left - x : (x >= right ? x - right + 1 : 0);
                const int32_t dy = y < top ? top - y : (y >= bottom ? y - bottom + 1 : 0);
                d = dx > dy ? dx : dy;
            }
            out[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                ModelWeight(box, w, x, y, d, maskParam, style);
        }
    }
    return out;
}

// One byte blended toward the colour byte by weight w out of 255.
inline uint8_t ModelBlend(uint8_t composed, uint8_t colour, uint8_t w) {
    const int32_t c = composed;
    return static_cast<uint8_t>(c + (static_cast<int32_t>(colour) - c) * w / 255);
}

// The merge into a region (rows pitch apart) from a composed frame of the
// same layout: byte 0 of a pixel toward BB, 1 toward GG, 2 toward RR of
// 0x00BBGGRR.
inline void ModelMerge(uint8_t* out, const uint8_t* composed, const std::vector<uint8_t>& weights,
                       uint32_t colour, int32_t w, int32_t h, size_t pitch) {
    const uint8_t channel[3] = {static_cast<uint8_t>(colour >> 16),
                                static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)};
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t wt =
                weights[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            for (size_t k = 0; k < 3; ++k) {
                const size_t at = static_cast<size_t>(y) * pitch + 3 * static_cast<size_t>(x) + k;
                out[at] = ModelBlend(composed[at], channel[k], wt);
            }
        }
    }
}

// FNV-1a over a byte range: one number for a whole frame, the same on every build.
inline uint32_t Fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

#endif  // QUORVANDINE_TESTS_STANDIN_MODEL_H
