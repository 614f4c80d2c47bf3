#include "obs/frame_params.h"

#include <cstring>

namespace qvobs {

void ComputeFrame(const Settings& s, float t, int32_t cx, int32_t cy, FrameParams* out) {
    int a = 0, b = 1;
    if (s.reverse) {
        a = 1;
        b = 0;
        t = 1.0f - t;
    }
    const float p = qv::Ease(t, s.easing);
    out->weights.clear();
    out->region = qv::RingRegion{0, 0, 0, 0};
    out->weightsPitch = 0;
    out->stepXHi = out->stepXLo = out->stepYHi = out->stepYLo = 0;
    out->box = qv::BoxRect{0, 0, 0, 0};
    // The end points are the pictures themselves, whatever the direction.
    if (!(p > 0.0f) || p >= 1.0f || cx <= 0 || cy <= 0) {
        out->outer = out->inner = p >= 1.0f ? b : a;
        return;
    }
    const bool grow = s.direction == qv::Direction::kGrow;
    out->outer = grow ? a : b;
    out->inner = grow ? b : a;
    const qv::BoxRect box = qv::ComputeBox(cx, cy, p, s.direction);
    out->box = box;
    const uint32_t bw = static_cast<uint32_t>(box.boxRight - box.boxLeft);
    const uint32_t bh = static_cast<uint32_t>(box.boxBottom - box.boxTop);
    if (bw > 0 && bh > 0) {
        const uint32_t sx = (static_cast<uint32_t>(cx) * 256u) / bw;
        const uint32_t sy = (static_cast<uint32_t>(cy) * 256u) / bh;
        out->stepXHi = sx >> 8;
        out->stepXLo = sx & 255u;
        out->stepYHi = sy >> 8;
        out->stepYLo = sy & 255u;
    }
    if (s.ring > 0) {
        out->region = qv::RingAround(box, s.ring, cx, cy);
        const size_t n = static_cast<size_t>(out->region.width) *
                         static_cast<size_t>(out->region.height);
        if (n == 0) return;
        std::vector<uint8_t> mask(n), weights(n);
        qv::BuildRingWeights(box, out->region, s.ring, s.styleBits, mask.data(), weights.data());
        const size_t w = static_cast<size_t>(out->region.width);
        out->weightsPitch = static_cast<int32_t>((w + 3) & ~static_cast<size_t>(3));
        const size_t pitch = static_cast<size_t>(out->weightsPitch);
        out->weights.assign(pitch * static_cast<size_t>(out->region.height), 0);
        for (size_t r = 0; r < static_cast<size_t>(out->region.height); ++r) {
            std::memcpy(&out->weights[r * pitch], &weights[r * w], w);
        }
    }
}

}  // namespace qvobs
