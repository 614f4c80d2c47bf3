// What the OBS transition draws for one frame, worked out on the CPU by the
// renderer core alone (no libobs here): which picture lies around the box
// and which is scaled into it, the core's box for the eased progress, the
// scaler's fixed-point steps, and the decoration's weights.
#ifndef QUORVANDINE_OBS_FRAME_PARAMS_H
#define QUORVANDINE_OBS_FRAME_PARAMS_H

#include <cstdint>
#include <vector>

#include "render/box_transition.h"
#include "render/decoration.h"
#include "render/easing.h"
#include "render/frame_plan.h"

namespace qvobs {

// The transition's settings as its properties give them.
struct Settings {
    qv::Direction direction = qv::Direction::kGrow;
    qv::Easing easing = qv::Easing::kLinear;
    int32_t ring = 0;  // pixels, 0 for none
    uint32_t styleBits = qv::kRingStyleHard;
    uint8_t red = 0xFF, green = 0xFF, blue = 0xFF;
    bool reverse = false;
};

// One frame of cx x cy pixels. Picture 0 is OBS's A (the outgoing scene),
// picture 1 its B.
struct FrameParams {
    int outer;        // the picture around the box (and the whole frame when the box is empty)
    int inner;        // the picture scaled into the box
    qv::BoxRect box;  // empty at the end points
    // The scaler's steps (src * 256) / box for each axis (the source being
    // the whole frame), split into step >> 8 and step & 255.
    uint32_t stepXHi, stepXLo, stepYHi, stepYLo;
    // The decoration. Its weights depend on a pixel's place against the
    // box's edges alone: along each axis, the r pixels before the box, the
    // box's first r pixels, the rest of the box and the r pixels after it.
    // All the box's pixels past its first r along an axis weigh alike, so
    // the core works the weights out for a box of the same edges but at
    // most r + 1 pixels each way (ringBoxX x ringBoxY), widened by r on
    // every side, and the effect reads a pixel's weight at its place
    // against that box: a few hundred bytes a frame where the whole box
    // would be millions. Rows weightsPitch bytes apart (the width rounded
    // up to 4, as a texture upload reads rows). Ring 0 when the frame has
    // none: the weights are then not this frame's.
    int32_t ring;
    int32_t ringBoxX, ringBoxY;
    int32_t weightsWidth, weightsHeight, weightsPitch;
    std::vector<uint8_t> weights;
    // What the weights were last worked out for (ring 0: nothing yet). A
    // frame with the same ring width, ring box and style takes them as they
    // are: under a long transition the ring box stops changing once the box
    // is wider and taller than the ring, so most frames work out nothing.
    struct WeightsKey {
        int32_t ring = 0, ringBoxX = 0, ringBoxY = 0;
        uint32_t styleBits = 0;
    } built;
    uint64_t weightsVersion = 0;          // counts each time the weights are worked out anew
    std::vector<uint8_t> mask, unpadded;  // the core's scratch while they are worked out
};

// The frame at transition time t (0 to 1, OBS's own, which may go back and
// forth under the T-bar). Reverse plays the transition from B to A
// backwards: the pictures' parts swapped and the time 1 - t.
void ComputeFrame(const Settings& s, float t, int32_t cx, int32_t cy, FrameParams* out);

}  // namespace qvobs

#endif  // QUORVANDINE_OBS_FRAME_PARAMS_H
