/*
 * Works out which part of a frame a ring around a box can touch, gives each pixel there a weight,
 * and blends a colour in by those weights. DecoratePacked does all of this for packed pixels. YUV
 * callers take the region and the weights themselves, then call BlendPlane for each kind of
 * sample. Weights are stored relative to the region, so box, ring and frame size must stay the
 * same from the first step to the last.
 */
#include "hostlib/ring_decoration.h"

#include <cstring>

#include "hostlib/krm32_standin.h"

namespace qv {

RingRegion RingAround(RingBox box, int32_t ring, int32_t width, int32_t height) {
    // With ring 8, a box from 5 to 20 in a frame 24 wide gives left 0 and right 24, a region 24
    // wide.
    const int32_t left = box.left - ring > 0 ? box.left - ring : 0;
    const int32_t top = box.top - ring > 0 ? box.top - ring : 0;
    const int32_t right = box.right + ring < width ? box.right + ring : width;
    const int32_t bottom = box.bottom + ring < height ? box.bottom + ring : height;
    return RingRegion{left, top, right - left, bottom - top};
}

void BuildRingWeights(RingBox box, RingRegion region, int32_t ring, uint32_t styleBits,
                      uint8_t* boxMask, uint8_t* weights) {
    const size_t w = static_cast<size_t>(region.width);
    std::memset(boxMask, 0, w * static_cast<size_t>(region.height));
    const size_t run = static_cast<size_t>(box.right - box.left);
    if (run != 0) {
        // The box must lie inside the region, or these offsets leave the mask.
        for (int32_t r = box.top; r < box.bottom; ++r) {
            std::memset(boxMask + static_cast<size_t>(r - region.top) * w +
                            static_cast<size_t>(box.left - region.left),
                        0xFF, run);
        }
    }
    krBuildMask(boxMask, weights, region.width, region.height, static_cast<uint32_t>(ring),
                styleBits, nullptr);
}

void DecoratePacked(uint8_t* out, size_t pitch, int32_t bytesPerPixel, int32_t width,
                    int32_t height, RingBox box, int32_t ring, uint32_t styleBits, uint32_t colour,
                    const RingScratch& scratch) {
    const RingRegion region = RingAround(box, ring, width, height);
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const size_t at =
        static_cast<size_t>(region.top) * pitch + static_cast<size_t>(region.left) * bpp;
    const size_t left = static_cast<size_t>(region.left) * bpp;
    // The merge reads the composed pixels from a frame of its own.
    for (int32_t r = 0; r < region.height; ++r) {
        // Rows keep the frame's pitch and left offset, because the merge is given one pitch for
        // both images.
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
            // Weight 0 would give the same byte back, so skipping it only saves work. Byte 100
            // with value 200 and weight 128 becomes 150.
            if (wt == 0) continue;
            uint8_t* px = row + static_cast<size_t>(c) * step;
            *px = BlendToward(*px, value, wt);
        }
    }
}

}  // namespace qv
