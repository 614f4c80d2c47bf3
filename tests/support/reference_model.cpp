/*
 * Computes the expected frame in two steps: a request is classified, then every kind that is not
 * refused goes through the same pixel loop. A plain copy is the case of an empty box, and the box
 * transition picks which clip is scaled inside it. The functions keep no state; RefComputeBox
 * relies on RefClassify having returned REF_BOX.
 */
#include "tests/support/reference_model.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

int32_t RefPitch(int32_t biWidth) {
    int32_t bytes = 3 * biWidth;
    // Rounds up to a multiple of 4: width 5 has 15 bytes, and 18 / 4 * 4 gives 16.
    return (bytes + 3) / 4 * 4;
}

bool RefWithinLimits(const RefRequest& q) {
    if (q.biWidth < 0 || q.biWidth > 21844) return false;
    if (q.nLeft < 0 || q.nTop < 0 || q.nWidth < 0 || q.nHeight < 0) return false;
    // Widened to 64 bits because the sum of two large int32_t values could overflow.
    if (static_cast<int64_t>(q.nLeft) + q.nWidth > q.biWidth) return false;
    if (q.nHeight > 65536) return false;
    // An empty region has no last pixel: with nTop and nHeight 0 the sum below could go negative
    // and turn huge when cast to unsigned.
    if (q.nWidth == 0 || q.nHeight == 0) return true;
    // Bytes from a frame's first byte to just after the region's last pixel.
    const int64_t end = (static_cast<int64_t>(q.nTop) + q.nHeight - 1) * RefPitch(q.biWidth) +
                        (static_cast<int64_t>(q.nLeft) + q.nWidth) * 3;
    return static_cast<uint64_t>(end) <= static_cast<uint64_t>(PTRDIFF_MAX);
}

RefKind RefClassify(const RefRequest& q) {
    if (!RefWithinLimits(q)) return REF_REFUSED;
    float p = q.fProgress;
    // NaN fails both comparisons, so without its own test it would go on to the box. End points
    // are settled before the direction flags, which therefore matter only between 0 and 1.
    if (std::isnan(p) || p <= 0.0f) return REF_CLIP_A;
    if (p >= 1.0f) return REF_CLIP_B;
    bool grow = (q.dwFlags & 0x00010000u) != 0;
    bool shrink = (q.dwFlags & 0x00020000u) != 0;
    if (grow == shrink) return REF_REFUSED;
    return REF_BOX;
}

RefBox RefComputeBox(const RefRequest& q) {
    double p = q.fProgress;
    int32_t tw = static_cast<int32_t>(std::trunc(q.nWidth * p));
    int32_t th = static_cast<int32_t>(std::trunc(q.nHeight * p));
    RefBox b;
    // Width 100 at progress 0.25 gives tw 25. Shrinking, the box spans 12 to 88; growing, 37 to
    // 63. Right mirrors left, so the growing box is 26 wide, one more than tw.
    if (q.dwFlags & 0x00020000u) {
        b.left = tw / 2;
        b.top = th / 2;
    } else {
        b.left = (q.nWidth - tw) / 2;
        b.top = (q.nHeight - th) / 2;
    }
    b.right = q.nWidth - b.left;
    b.bottom = q.nHeight - b.top;
    return b;
}

std::vector<uint32_t> RefScaleIndices(uint32_t src, int32_t dst) {
    std::vector<uint32_t> indices;
    if (dst <= 0) return indices;
    // The step is rounded down, so indices stay below src: 5 to 3 gives step 426, accumulators 0,
    // 426, 852 and indices 0, 1, 3.
    const uint32_t step = (src * 256u) / static_cast<uint32_t>(dst);
    uint32_t acc = 0;
    for (int32_t i = 0; i < dst; ++i) {
        indices.push_back((acc >> 8) & 0xFFFFu);
        acc += step;
    }
    return indices;
}

void RefComposeBox(int32_t width, int32_t height, RefBox box, const uint8_t* outer,
                   const uint8_t* inner, size_t pitch, size_t bytesPerPixel, uint8_t* out) {
    const std::vector<uint32_t> cols =
        RefScaleIndices(static_cast<uint32_t>(width), box.right - box.left);
    const std::vector<uint32_t> rows =
        RefScaleIndices(static_cast<uint32_t>(height), box.bottom - box.top);
    auto at = [&](size_t x, size_t y) { return y * pitch + x * bytesPerPixel; };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Right and bottom are exclusive. In an empty box this is never true, so the empty
            // index tables are not read.
            const bool inBox = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            const uint8_t* src = inBox ? inner + at(cols[static_cast<size_t>(x - box.left)],
                                                    rows[static_cast<size_t>(y - box.top)])
                                       : outer + at(static_cast<size_t>(x), static_cast<size_t>(y));
            std::memcpy(out + at(static_cast<size_t>(x), static_cast<size_t>(y)), src,
                        bytesPerPixel);
        }
    }
}

int32_t RefRender(const RefRequest& q, const uint8_t* clipA, const uint8_t* clipB, uint8_t* out) {
    RefKind kind = RefClassify(q);
    if (kind == REF_REFUSED) return -1;
    const size_t pitch = static_cast<size_t>(RefPitch(q.biWidth));
    RefBox box = {0, 0, 0, 0};
    const uint8_t* outer = clipA;
    const uint8_t* inner = clipB;
    if (kind == REF_BOX) {
        box = RefComputeBox(q);
        // Growing puts clip B in the box over clip A; shrinking swaps them.
        if (!(q.dwFlags & 0x00010000u)) {
            outer = clipB;
            inner = clipA;
        }
    } else if (kind == REF_CLIP_B) {
        outer = clipB;
    }
    const size_t origin = static_cast<size_t>(q.nTop) * pitch + static_cast<size_t>(q.nLeft) * 3;
    RefComposeBox(q.nWidth, q.nHeight, box, outer + origin, inner + origin, pitch, 3, out + origin);
    return 1;
}
