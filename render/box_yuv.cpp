/*
 * Composes packed 4:2:2 transition frames by copying one clip around a box and resampling the
 * other into it. The box is first moved onto even columns, then PrepareYuv422 turns the scaling
 * rule into byte-offset tables, and ComposeYuv422Rows only reads those tables, so its per-pixel
 * loop needs no division. ComposeYuv422Plain takes its positions from the same two helpers, Step
 * and SourceIndex, but for each sample afresh.
 */
#include "render/box_yuv.h"

#include <cmath>
#include <cstring>

#include "render/cpu.h"
#include "render/row_copy.h"

namespace qv {

namespace {

// The scaling rule's step from `from` samples to `to` (to > 0).
uint32_t Step(int32_t from, int32_t to) {
    // The step has 8 fractional bits and is rounded down: 720 samples into 200 give 184320 / 200 =
    // 921.
    return static_cast<uint32_t>(static_cast<uint64_t>(from) * 256u / static_cast<uint64_t>(to));
}

// The source sample that destination sample `index` reads at this step.
uint32_t SourceIndex(uint32_t index, uint32_t step) {
    // Because the step was rounded down, an index below `to` stays below `from`: with step 921,
    // index 199 gives 183279 >> 8 = 715, inside 720 samples.
    return static_cast<uint32_t>((static_cast<uint64_t>(index) * step) >> 8);
}

// Only columns must be even: each row of 4:2:2 has its own chroma, so the box may start on any
// row.
bool BoxOnGrid(const Yuv422Frame& f, BoxRect box) {
    return box.boxLeft >= 0 && box.boxLeft <= box.boxRight && box.boxRight <= f.width &&
           box.boxTop >= 0 && box.boxTop <= box.boxBottom && box.boxBottom <= f.height &&
           box.boxLeft % 2 == 0 && box.boxRight % 2 == 0;
}

// Box row r of the inner picture into `to` (the row's first box byte): two
// luma bytes and the chroma pair of each box pair.
void ScaleBoxRow(const Yuv422Plan& plan, const uint8_t* from, uint8_t* to) {
    const uint32_t* luma = plan.lumaFrom;
    const uint32_t* chroma = plan.chromaFrom;
    const size_t pairs = static_cast<size_t>(plan.pairs);
    for (size_t j = 0; j < pairs; ++j) {
        // U and V come from one source pair, so they always belong together, while the two luma
        // bytes are looked up separately.
        const uint8_t* pair = from + chroma[j];
        to[4 * j + 0] = from[luma[2 * j]];
        to[4 * j + 1] = pair[1];
        to[4 * j + 2] = from[luma[2 * j + 1]];
        to[4 * j + 3] = pair[3];
    }
}

}  // namespace

BoxRect SnapBoxToChroma(BoxRect box, int32_t width, int32_t height, bool rows) {
    BoxRect snapped = box;
    // Clearing the low bit can only widen the box: left 5 in width 20 becomes 4, and right becomes
    // 16.
    snapped.boxLeft = box.boxLeft & ~1;
    snapped.boxRight = width - snapped.boxLeft;
    if (rows) {
        snapped.boxTop = box.boxTop & ~1;
        snapped.boxBottom = height - snapped.boxTop;
    }
    return snapped;
}

int32_t PrepareYuv422(const Yuv422Frame& frame, BoxRect box, uint32_t* tables, Yuv422Plan* plan) {
    // The width is known to be positive before it is cast to size_t for the pitch test.
    if (frame.width <= 0 || frame.width % 2 != 0 || frame.height <= 0 ||
        frame.pitch < static_cast<size_t>(frame.width) * 2 || !BoxOnGrid(frame, box)) {
        return 0;
    }
    plan->frame = frame;
    plan->box = box;
    const int32_t boxWidth = box.boxRight - box.boxLeft;
    const int32_t boxHeight = box.boxBottom - box.boxTop;
    plan->pairs = 0;
    plan->lumaFrom = tables;
    // Chroma entries start after room for a full-width box of luma entries, so the two tables
    // never overlap.
    plan->chromaFrom = tables + frame.width;
    plan->rowStep = 0;
    // An empty box is valid, but must leave before Step divides by its size; the row writer then
    // copies outer rows only.
    if (boxWidth == 0 || boxHeight == 0) return 1;
    plan->pairs = boxWidth / 2;
    plan->rowStep = Step(frame.height, boxHeight);
    const uint32_t lumaStep = Step(frame.width, boxWidth);
    const uint32_t pairStep = Step(frame.width / 2, boxWidth / 2);
    uint32_t* luma = tables;
    uint32_t* chroma = tables + frame.width;
    for (int32_t c = 0; c < boxWidth; ++c) {
        // Entries are byte offsets, with luma every 2 bytes and pairs every 4. For width 8 into 4
        // the step is 512, so column 3 reads byte 12 and pair 1 starts at byte 8.
        luma[c] = 2 * SourceIndex(static_cast<uint32_t>(c), lumaStep);
    }
    for (int32_t j = 0; j < boxWidth / 2; ++j) {
        chroma[j] = 4 * SourceIndex(static_cast<uint32_t>(j), pairStep);
    }
    return 1;
}

void ComposeYuv422Rows(const Yuv422Plan& plan, int32_t rowBegin, int32_t rowEnd) {
    const Yuv422Frame& f = plan.frame;
    const BoxRect box = plan.box;
    if (rowBegin < 0) rowBegin = 0;
    if (rowEnd > f.height) rowEnd = f.height;
    const uint32_t cpu = CpuFlags();
    const size_t rowBytes = static_cast<size_t>(f.width) * 2;
    const size_t left = static_cast<size_t>(box.boxLeft) * 2;
    const size_t right = static_cast<size_t>(box.boxRight) * 2;
    const bool boxHasPixels = box.boxRight > box.boxLeft;
    for (int32_t r = rowBegin; r < rowEnd; ++r) {
        uint8_t* to = f.dst + static_cast<size_t>(r) * f.pitch;
        const uint8_t* outer = f.outer + static_cast<size_t>(r) * f.pitch;
        if (r < box.boxTop || r >= box.boxBottom || !boxHasPixels) {
            CopyRow(to, outer, rowBytes, cpu);
            continue;
        }
        if (left != 0) CopyRow(to, outer, left, cpu);
        if (right != rowBytes) CopyRow(to + right, outer + right, rowBytes - right, cpu);
        // The source row depends on the distance from the box top, not from rowBegin, so splitting
        // the rows differently gives the same bytes.
        const uint32_t src = SourceIndex(static_cast<uint32_t>(r - box.boxTop), plan.rowStep);
        ScaleBoxRow(plan, f.inner + static_cast<size_t>(src) * f.pitch, to + left);
    }
}

// Nothing is checked here: the box must lie on even columns, since a one-column box would make
// boxWidth / 2 a zero divisor. Step runs only for pixels inside the box, so an empty box is fine.
void ComposeYuv422Plain(const Yuv422Frame& f, BoxRect box) {
    const int32_t boxWidth = box.boxRight - box.boxLeft;
    const int32_t boxHeight = box.boxBottom - box.boxTop;
    for (int32_t r = 0; r < f.height; ++r) {
        uint8_t* to = f.dst + static_cast<size_t>(r) * f.pitch;
        for (int32_t c = 0; c < f.width; ++c) {
            uint8_t* px = to + 2 * static_cast<size_t>(c);
            const bool inBox =
                r >= box.boxTop && r < box.boxBottom && c >= box.boxLeft && c < box.boxRight;
            if (!inBox) {
                const uint8_t* from =
                    f.outer + static_cast<size_t>(r) * f.pitch + 2 * static_cast<size_t>(c);
                px[0] = from[0];
                px[1] = from[1];
                continue;
            }
            const int32_t bc = c - box.boxLeft;
            const uint32_t sr =
                SourceIndex(static_cast<uint32_t>(r - box.boxTop), Step(f.height, boxHeight));
            const uint8_t* row = f.inner + static_cast<size_t>(sr) * f.pitch;
            const uint32_t sx = SourceIndex(static_cast<uint32_t>(bc), Step(f.width, boxWidth));
            const uint32_t sp =
                SourceIndex(static_cast<uint32_t>(bc / 2), Step(f.width / 2, boxWidth / 2));
            px[0] = row[2 * static_cast<size_t>(sx)];
            // Even columns carry U, odd ones V.
            px[1] = row[4 * static_cast<size_t>(sp) + 1 + 2 * static_cast<size_t>(bc % 2)];
        }
    }
}

YuvColour YuvFromRgb(uint8_t r, uint8_t g, uint8_t b, bool bt709) {
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double y = kr * r + (1.0 - kr - kb) * g + kb * b;
    // Dividing by twice (1 - kb) bounds u to ±127.5, and v likewise, so the scaled results stay
    // within 16 to 240 without clamping. Greys give 128 for both, and white gives luma 16 + 219 =
    // 235.
    const double u = (b - y) / (2.0 * (1.0 - kb));
    const double v = (r - y) / (2.0 * (1.0 - kr));
    YuvColour out;
    out.y = static_cast<uint8_t>(std::lround(16.0 + y * 219.0 / 255.0));
    out.u = static_cast<uint8_t>(std::lround(128.0 + u * 224.0 / 255.0));
    out.v = static_cast<uint8_t>(std::lround(128.0 + v * 224.0 / 255.0));
    return out;
}

}  // namespace qv
