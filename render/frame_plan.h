// What one frame of the transition shows, before a pixel is touched: one
// clip alone at the end points, else which clip lies around the box, which
// is scaled into it, and the box. Every host asks this and keeps only what
// is its own (its pixel formats, its textures, its overlapping memory).
#ifndef QUORVANDINE_RENDER_FRAME_PLAN_H
#define QUORVANDINE_RENDER_FRAME_PLAN_H

#include <cstdint>

#include "render/box_transition.h"

namespace qv {

// Clip A is shown at progress 0, clip B at 1, whatever the direction.
enum class Clip { kA, kB };

struct FramePlan {
    // One clip alone: progress 0 or below, not-a-number, 1 or above.
    bool endPoint;
    Clip shown;  // the clip an end point shows
    // Between the end points: growing, A around the box and B scaled into
    // it; shrinking, the other way. At an end point both are `shown`.
    Clip outer;
    Clip inner;
    BoxRect box;  // empty at the end points
};

// The frame of width x height at the eased progress.
FramePlan PlanFrame(int32_t width, int32_t height, float progress, Direction direction);

// The host's own picture of clip c (a pointer, a texture, an index), given
// those of A and B.
template <typename Picture>
Picture ClipOf(Clip c, Picture a, Picture b) {
    return c == Clip::kA ? a : b;
}

}  // namespace qv

#endif  // QUORVANDINE_RENDER_FRAME_PLAN_H
