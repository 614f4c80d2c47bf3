#include "render/frame_plan.h"

namespace qv {

FramePlan PlanFrame(int32_t width, int32_t height, float progress, Direction direction) {
    FramePlan plan;
    plan.box = BoxRect{0, 0, 0, 0};
    // Zero of either sign, not-a-number and anything below zero: clip A.
    // Exactly 1.0 and anything above it: clip B.
    plan.endPoint = !(progress > 0.0f) || progress >= 1.0f;
    if (plan.endPoint) {
        plan.shown = plan.outer = plan.inner = progress >= 1.0f ? Clip::kB : Clip::kA;
        return plan;
    }
    const bool grow = direction == Direction::kGrow;
    plan.shown = Clip::kA;
    plan.outer = grow ? Clip::kA : Clip::kB;
    plan.inner = grow ? Clip::kB : Clip::kA;
    plan.box = ComputeBox(width, height, progress, direction);
    return plan;
}

}  // namespace qv
