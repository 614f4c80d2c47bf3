// The stand-in's decoration (krBuildMask, then a merge) drawn around the box
// of a frame that is already composed, for the hosts that decorate frames
// of their own: the frei0r plug-in and the MLT transition. No weight lies
// more than `ring` pixels from the box (the shadow is the box cast ring
// pixels down and right), and the chessboard distances inside a rectangle
// that holds the box are those of the whole frame, so the masks cover only
// the box widened by the ring on every side.
#ifndef QUORVANDINE_HOSTLIB_RING_DECORATION_H
#define QUORVANDINE_HOSTLIB_RING_DECORATION_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hostlib/krm32_standin.h"

namespace qv {

// The decoration's styles as the hosts' settings name them, and their bits.
constexpr int kRingStyleCount = 3;
inline constexpr const char* kRingStyleNames[kRingStyleCount] = {"border", "soft", "shadow"};
inline constexpr uint32_t kRingStyleBits[kRingStyleCount] = {KRM32_STYLE_HARD, KRM32_STYLE_SOFT,
                                                             KRM32_STYLE_SHADOW};

// The bits of the style of this name; false (and *bits as it was) for another.
inline bool RingStyleFromName(const char* name, uint32_t* bits) {
    for (int i = 0; name != nullptr && i < kRingStyleCount; ++i) {
        if (std::strcmp(name, kRingStyleNames[i]) == 0) {
            *bits = kRingStyleBits[i];
            return true;
        }
    }
    return false;
}

// One byte of the decoration, the stand-in's merge rule: byte + (value -
// byte) * weight / 255 in signed arithmetic, the division truncating toward
// zero, so weight 0 keeps the byte and 255 gives the value exactly.
inline uint8_t BlendToward(uint8_t byte, int32_t value, int32_t weight) {
    const int32_t b = byte;
    return static_cast<uint8_t>(b + (value - b) * weight / 255);
}

// The box's edges in frame coordinates; right and bottom are exclusive.
struct RingBox {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// The box widened by `ring` pixels on every side, inside the frame.
struct RingRegion {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};
RingRegion RingAround(RingBox box, int32_t ring, int32_t width, int32_t height);

// The decoration's weight (0 to 255) of every region pixel into `weights`,
// region.width bytes a row; `boxMask` is scratch of the same size.
void BuildRingWeights(RingBox box, RingRegion region, int32_t ring, uint32_t styleBits,
                      uint8_t* boxMask, uint8_t* weights);

// Scratch for DecoratePacked: `composed` holds region.height * pitch bytes,
// `boxMask` and `weights` region.width * region.height each.
struct RingScratch {
    uint8_t* composed;
    uint8_t* boxMask;
    uint8_t* weights;
};

// The decoration over the composed frame `out` of packed pixels (3 or 4
// bytes; bytes 0, 1, 2 move toward the colour's bytes 2, 1, 0, as the
// stand-in's merge does), rows pitch bytes apart.
void DecoratePacked(uint8_t* out, size_t pitch, int32_t bytesPerPixel, int32_t width,
                    int32_t height, RingBox box, int32_t ring, uint32_t styleBits, uint32_t colour,
                    const RingScratch& scratch);

// The decoration blended into one plane of a YUV picture: for each sample
// (c, r) of a width x height region, with weight w = weights[(r * sy) *
// weightPitch + c * sx] (the weight of the sample's first pixel), the byte
// becomes BlendToward(byte, value, w). `step` is the distance in bytes
// between samples of a row.
void BlendPlane(uint8_t* plane, size_t pitch, size_t step, int32_t width, int32_t height,
                const uint8_t* weights, size_t weightPitch, int32_t sx, int32_t sy, uint8_t value);

}  // namespace qv

#endif  // QUORVANDINE_HOSTLIB_RING_DECORATION_H
