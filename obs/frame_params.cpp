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
    out->ring = out->ringBoxX = out->ringBoxY = 0;
    out->weightsWidth = out->weightsHeight = out->weightsPitch = 0;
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
        const int32_t r = s.ring;
        out->ring = r;
        out->ringBoxX = static_cast<int32_t>(bw) < r + 1 ? static_cast<int32_t>(bw) : r + 1;
        out->ringBoxY = static_cast<int32_t>(bh) < r + 1 ? static_cast<int32_t>(bh) : r + 1;
        const int32_t w = out->ringBoxX + 2 * r, h = out->ringBoxY + 2 * r;
        const qv::BoxRect small = {r, r + out->ringBoxX, r, r + out->ringBoxY};
        const qv::RingRegion region = qv::RingAround(small, r, w, h);
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        std::vector<uint8_t> mask(n), weights(n);
        qv::BuildRingWeights(small, region, r, s.styleBits, mask.data(), weights.data());
        out->weightsWidth = w;
        out->weightsHeight = h;
        out->weightsPitch = (w + 3) & ~3;
        const size_t pitch = static_cast<size_t>(out->weightsPitch);
        out->weights.assign(pitch * static_cast<size_t>(h), 0);
        for (size_t row = 0; row < static_cast<size_t>(h); ++row) {
            std::memcpy(&out->weights[row * pitch], &weights[row * static_cast<size_t>(w)],
                        static_cast<size_t>(w));
        }
    }
}

}  // namespace qvobs
