/*
 * Turns the settings and a transition time into the numbers that draw one frame. ComputeFrame
 * mirrors the time if reversed, eases it, has the core plan the box, then fills in the scaler's
 * steps and, where there is a ring, calls SetWeights. The FrameParams passed in doubles as a
 * cache: its weights and their key outlive the call, so pass the same object each frame.
 */
#include "obs/frame_params.h"

#include <cstring>

namespace qvobs {

namespace {

// The ring's weights of frame `out` (its ring and ring box set) in style
// styleBits, padded to weightsPitch, unless they are already those.
void SetWeights(uint32_t styleBits, FrameParams* out) {
    // A fresh key has ring 0 and the caller comes here only with a ring above 0, so the first call
    // can't match.
    const int32_t r = out->ring;
    const FrameParams::WeightsKey& b = out->built;
    if (b.ring == r && b.ringBoxX == out->ringBoxX && b.ringBoxY == out->ringBoxY &&
        b.styleBits == styleBits) {
        return;
    }
    const int32_t w = out->ringBoxX + 2 * r, h = out->ringBoxY + 2 * r;
    const qv::BoxRect small = {r, r + out->ringBoxX, r, r + out->ringBoxY};
    const qv::RingRegion region = qv::RingAround(small, r, w, h);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    out->mask.assign(n, 0);
    out->unpadded.assign(n, 0);
    qv::BuildRingWeights(small, region, r, styleBits, out->mask.data(), out->unpadded.data());
    out->weightsWidth = w;
    out->weightsHeight = h;
    // Ring 4 round a large box gives ringBoxX 5, so w = 5 + 8 = 13 and the pitch is 16.
    out->weightsPitch = (w + 3) & ~3;
    const size_t pitch = static_cast<size_t>(out->weightsPitch);
    out->weights.assign(pitch * static_cast<size_t>(h), 0);
    for (size_t row = 0; row < static_cast<size_t>(h); ++row) {
        std::memcpy(&out->weights[row * pitch], &out->unpadded[row * static_cast<size_t>(w)],
                    static_cast<size_t>(w));
    }
    out->built = FrameParams::WeightsKey{r, out->ringBoxX, out->ringBoxY, styleBits};
    // Draw compares this number with its texture's, so new weights without a new number would
    // leave the old texture in use.
    ++out->weightsVersion;
}

}  // namespace

void ComputeFrame(const Settings& s, float t, int32_t cx, int32_t cy, FrameParams* out) {
    int a = 0, b = 1;
    if (s.reverse) {
        // Swapped before easing, so the curve is applied to the mirrored time.
        a = 1;
        b = 0;
        t = 1.0f - t;
    }
    const float p = qv::Ease(t, s.easing);
    // Cleared first because the object is reused and the early return below must not leave the
    // last frame's ring, steps or box.
    out->ring = out->ringBoxX = out->ringBoxY = 0;
    out->stepXHi = out->stepXLo = out->stepYHi = out->stepYLo = 0;
    out->box = qv::BoxRect{0, 0, 0, 0};
    // The end points are the pictures themselves, whatever the direction,
    // and so is a frame with no pixels.
    const qv::FramePlan plan = qv::PlanFrame(cx, cy, p, s.direction);
    if (plan.endPoint || cx <= 0 || cy <= 0) {
        out->outer = out->inner = plan.endPoint ? qv::ClipOf(plan.shown, a, b) : a;
        return;
    }
    out->outer = qv::ClipOf(plan.outer, a, b);
    out->inner = qv::ClipOf(plan.inner, a, b);
    const qv::BoxRect box = plan.box;
    out->box = box;
    const uint32_t bw = static_cast<uint32_t>(box.boxRight - box.boxLeft);
    const uint32_t bh = static_cast<uint32_t>(box.boxBottom - box.boxTop);
    if (bw > 0 && bh > 0) {
        // A 1920 pixel frame in a 1280 pixel box gives 491520 / 1280 = 384, split into 1 and 128.
        const uint32_t sx = (static_cast<uint32_t>(cx) * 256u) / bw;
        const uint32_t sy = (static_cast<uint32_t>(cy) * 256u) / bh;
        out->stepXHi = sx >> 8;
        out->stepXLo = sx & 255u;
        out->stepYHi = sy >> 8;
        out->stepYLo = sy & 255u;
    }
    if (s.ring > 0) {
        const int32_t r = s.ring;
        out->ring = r;
        out->ringBoxX = static_cast<int32_t>(bw) < r + 1 ? static_cast<int32_t>(bw) : r + 1;
        out->ringBoxY = static_cast<int32_t>(bh) < r + 1 ? static_cast<int32_t>(bh) : r + 1;
        SetWeights(s.styleBits, out);
    }
}

}  // namespace qvobs
