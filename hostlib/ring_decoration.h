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

namespace qv {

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

}  // namespace qv

#endif  // QUORVANDINE_HOSTLIB_RING_DECORATION_H
