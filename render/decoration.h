// The ring decoration drawn around the box of a frame that is already
// composed: a hard border, a feathered edge or a drop shadow, blended toward
// one colour. Every host draws it with these routines: the stand-in KRM32
// library exports them as its two routines (the .krm's request side reaches
// them only through that library), and the frei0r plug-in, the MLT module
// and the tool call them directly on frames of their own.
//
// The weights: d is the chessboard distance of a pixel outside the box to
// the nearest box pixel (a square ring around a rectangle), R the ring
// width. The hard border weighs 255 for 1 <= d <= R, the feathered edge
// 255 * (R + 1 - d) / R there (255 next to the box, 255 / R at the ring's
// outer edge), the shadow kShadowWeight on every pixel outside the box whose
// pixel R columns left and R rows up lies inside it (the box cast R pixels
// down and right); several styles give the largest of their weights, and
// inside the box the weight is 0. No weight lies more than R pixels from
// the box, and the distances inside a rectangle that holds the box are those
// of the whole frame, so the masks need cover only the box widened by the
// ring on every side (RingAround).
//
// Integer arithmetic only: identical inputs give identical bytes on every
// platform.
#ifndef QUORVANDINE_RENDER_DECORATION_H
#define QUORVANDINE_RENDER_DECORATION_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/box_transition.h"

namespace qv {

// The style bits (the request's dwStyle bits that the host library reads).
constexpr uint32_t kRingStyleHard = 0x10u;
constexpr uint32_t kRingStyleSoft = 0x20u;
constexpr uint32_t kRingStyleShadow = 0x40u;

// The ring width a ring parameter of 0 stands for, the widest ring (the
// distances are counted in bytes, 255 meaning "farther"), and the shadow's
// weight.
constexpr int32_t kDefaultRing = 4;
constexpr int32_t kMaxRing = 254;
constexpr int32_t kShadowWeight = 128;

// The decoration's styles as the hosts' settings name them, and their bits.
constexpr int kRingStyleCount = 3;
inline constexpr const char* kRingStyleNames[kRingStyleCount] = {"border", "soft", "shadow"};
inline constexpr uint32_t kRingStyleBits[kRingStyleCount] = {kRingStyleHard, kRingStyleSoft,
                                                             kRingStyleShadow};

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

// One byte of the decoration, the merge rule: byte + (value - byte) *
// weight / 255 in signed arithmetic, the division truncating toward zero, so
// weight 0 keeps the byte and 255 gives the value exactly.
inline uint8_t BlendToward(uint8_t byte, int32_t value, int32_t weight) {
    const int32_t b = byte;
    return static_cast<uint8_t>(b + (value - b) * weight / 255);
}

// The weights of a width x height region (rows width bytes apart) from its
// box mask (the box is every byte 0xFF): every byte of `weights` is written.
// ringParam is the ring width, 0 meaning kDefaultRing and values above
// kMaxRing taken as kMaxRing; of styleBits only the three style bits count,
// none of them meaning the hard border. The two masks must not overlap.
void DeriveRingWeights(const uint8_t* boxMask, uint8_t* weights, size_t width, size_t height,
                       uint32_t ringParam, uint32_t styleBits);

// The merge: for each region pixel (c, r) with weight w = weights[r * width
// + c], bytes 0, 1 and 2 of the composed pixel move toward the colour's
// bytes 2, 1 and 0 (colour 0x00BBGGRR for blue-green-red pixels) by
// BlendToward; a fourth byte (alpha) is copied unblended. Writes height
// rows of bytesPerPixel * width bytes, pitch apart, and nothing else; reads
// `composed` with the same layout, which must not overlap `out`. The top
// byte of the colour is ignored. Result 0, or -1 (nothing written) for a
// null pointer, a negative size, bytesPerPixel other than 3 or 4, or a
// pitch shorter than a row.
int32_t MergeRingPixels(uint8_t* out, const uint8_t* composed, const uint8_t* weights,
                        uint32_t colour, int32_t width, int32_t height, int32_t pitch,
                        int32_t bytesPerPixel);

// The box widened by `ring` pixels on every side, inside the frame.
struct RingRegion {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};
RingRegion RingAround(BoxRect box, int32_t ring, int32_t width, int32_t height);

// The decoration's weight (0 to 255) of every region pixel into `weights`,
// region.width bytes a row; `boxMask` is scratch of the same size. The box
// (frame coordinates) lies inside the region; ring as DeriveRingWeights's
// ringParam.
void BuildRingWeights(BoxRect box, RingRegion region, int32_t ring, uint32_t styleBits,
                      uint8_t* boxMask, uint8_t* weights);

// Scratch for DecoratePacked: `composed` holds region.height * pitch bytes,
// `boxMask` and `weights` region.width * region.height each.
struct RingScratch {
    uint8_t* composed;
    uint8_t* boxMask;
    uint8_t* weights;
};

// The decoration over the composed frame `out` of packed pixels (3 or 4
// bytes; bytes 0, 1, 2 move toward the colour's bytes 2, 1, 0, as
// MergeRingPixels does), rows pitch bytes apart.
void DecoratePacked(uint8_t* out, size_t pitch, int32_t bytesPerPixel, int32_t width,
                    int32_t height, BoxRect box, int32_t ring, uint32_t styleBits, uint32_t colour,
                    const RingScratch& scratch);

// The decoration blended into one plane of a YUV picture: for each sample
// (c, r) of a width x height region, with weight w = weights[(r * sy) *
// weightPitch + c * sx] (the weight of the sample's first pixel), the byte
// becomes BlendToward(byte, value, w). `step` is the distance in bytes
// between samples of a row.
void BlendPlane(uint8_t* plane, size_t pitch, size_t step, int32_t width, int32_t height,
                const uint8_t* weights, size_t weightPitch, int32_t sx, int32_t sy, uint8_t value);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_DECORATION_H
