#include "render/box_transition.h"

#include "platform/thread_pool.h"
#include "render/cpu.h"
#include "render/row_copy.h"

namespace qv {

namespace {

// How many rows ahead the side strips of the outer clip are prefetched.
constexpr int32_t kStripPrefetchRows = 3;

// Rows [rowBegin, rowEnd) of the outer clip around the box with `copy`.
template <typename Copy>
void ComposeBandsWith(const BoxFrame& f, BoxRect box, int32_t rowBegin, int32_t rowEnd, Copy copy) {
    // The outer clip around the box: whole rows above and below it, two
    // strips of boxLeft columns beside it. Rendering in place over the outer
    // clip leaves those bytes as they are.
    if (f.dst == f.outer) return;
    const size_t bpp = static_cast<size_t>(f.bytesPerPixel);
    const size_t pitch = f.pitch;
    const size_t rowBytes = static_cast<size_t>(f.width) * bpp;
    const size_t stripBytes = static_cast<size_t>(box.boxLeft) * bpp;
    const size_t rightStart = static_cast<size_t>(box.boxRight) * bpp;
    // Rows that follow each other without padding put the right strip of
    // one box row and the left strip of the next side by side: one copy for
    // both, within the rows of this range.
    const bool joined = pitch == rowBytes;
    const int32_t stripEnd = box.boxBottom < rowEnd ? box.boxBottom : rowEnd;
    for (int32_t r = rowBegin; r < rowEnd; ++r) {
        uint8_t* to = f.dst + static_cast<size_t>(r) * pitch;
        const uint8_t* from = f.outer + static_cast<size_t>(r) * pitch;
        if (r < box.boxTop || r >= box.boxBottom) {
            copy(to, from, rowBytes);
        } else if (stripBytes != 0) {
            // The strips are short runs a row apart, which the hardware
            // prefetchers pick up late: ask for those a few rows on.
            if (r + kStripPrefetchRows < stripEnd) {
                const uint8_t* ahead = from + kStripPrefetchRows * pitch;
                for (size_t at = 0; at < stripBytes; at += 64) {
                    __builtin_prefetch(ahead + at);
                    __builtin_prefetch(ahead + rightStart + at);
                }
            }
            if (!joined || r == box.boxTop || r == rowBegin) copy(to, from, stripBytes);
            const bool withNext = joined && r + 1 < stripEnd;
            copy(to + rightStart, from + rightStart, withNext ? 2 * stripBytes : stripBytes);
        }
    }
}

// What a scaled box pixel costs against a copied one (the window kernels
// load and shuffle twice per store where a copy loads once).
constexpr int64_t kScaledPixelCost = 2;

// The row where slice k of n starts when the slices take about equal work:
// a band row costs its width, a box row its two strips and its scaled
// pixels.
int32_t WorkEdge(int32_t width, int32_t height, BoxRect box, int32_t k, int32_t n) {
    const int64_t boxRows = box.boxBottom > box.boxTop ? box.boxBottom - box.boxTop : 0;
    const int64_t boxCols = box.boxRight > box.boxLeft ? box.boxRight - box.boxLeft : 0;
    const int64_t bandRow = width;
    const int64_t boxRow = width - boxCols + kScaledPixelCost * boxCols;
    const int64_t top = boxRows > 0 ? box.boxTop : height;
    const int64_t total = (height - boxRows) * bandRow + boxRows * boxRow;
    if (total <= 0 || bandRow <= 0) return EvenEdge(height, k, n);
    int64_t left = total * k / n;
    int64_t row = 0;
    if (left <= top * bandRow) {
        row = left / bandRow;
    } else {
        left -= top * bandRow;
        if (left <= boxRows * boxRow) {
            row = top + left / boxRow;
        } else {
            row = top + boxRows + (left - boxRows * boxRow) / bandRow;
        }
    }
    return static_cast<int32_t>(row < height ? row : height);
}

// Cuts the rows into plan->slices slices of about equal work, each edge
// inside the box moved onto the start of one of the scaler's passes.
void PlaceEdges(ComposePlan* plan) {
    const int32_t n = plan->slices;
    const BoxRect box = plan->box;
    plan->edge[0] = 0;
    for (int32_t k = 1; k < n; ++k) {
        int32_t e = WorkEdge(plan->frame.width, plan->frame.height, box, k, n);
        if (plan->scale.rows > 0 && e > box.boxTop && e < box.boxBottom) {
            e = box.boxTop + ScaleRectSliceEdge(&plan->scale, e - box.boxTop);
        }
        plan->edge[k] = e > plan->edge[k - 1] ? e : plan->edge[k - 1];
    }
    plan->edge[n] = plan->frame.height;
}

void RunComposeSlice(void* context, int32_t k) {
    ComposeSlice(static_cast<const ComposePlan*>(context), k);
}

}  // namespace

int32_t ProgressTrunc(int32_t dimension, float progress) {
    return static_cast<int32_t>(static_cast<double>(dimension) * static_cast<double>(progress));
}

BoxRect ComputeBox(int32_t width, int32_t height, float progress, Direction direction) {
    const int32_t tw = ProgressTrunc(width, progress);
    const int32_t th = ProgressTrunc(height, progress);
    BoxRect box;
    if (direction == Direction::kShrink) {
        box.boxLeft = tw / 2;
        box.boxTop = th / 2;
    } else {
        box.boxLeft = (width - tw) / 2;
        box.boxTop = (height - th) / 2;
    }
    box.boxRight = width - box.boxLeft;
    box.boxBottom = height - box.boxTop;
    return box;
}

bool ComposeFits(const BoxFrame& f, BoxRect box) {
    if (f.bytesPerPixel < 1 || f.bytesPerPixel > kMaxBytesPerPixel) return false;
    if (f.width < 0 || f.width > kMaxFrameWidth || f.height < 0 || f.height > kMaxFrameHeight) {
        return false;
    }
    const uint64_t rowBytes =
        static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.bytesPerPixel);
    if (f.pitch > kMaxPitch || (f.height > 1 && rowBytes > f.pitch)) return false;
    return 0 <= box.boxLeft && box.boxLeft <= box.boxRight && box.boxRight <= f.width &&
           0 <= box.boxTop && box.boxTop <= box.boxBottom && box.boxBottom <= f.height;
}

int32_t PrepareCompose(const BoxFrame& frame, BoxRect box, int32_t slices, bool stream,
                       ComposePlan* plan) {
    if (!ComposeFits(frame, box)) return 0;
    plan->frame = frame;
    plan->box = box;
    plan->cpu = CpuFlags();
    plan->stream = stream && StreamHaveStores(plan->cpu);
    int32_t n = slices < 1 ? 1 : (slices > kMaxSlices ? kMaxSlices : slices);
    if (n > frame.height) n = frame.height > 0 ? frame.height : 1;
    plan->slices = n;
    const int32_t boxWidth = box.boxRight - box.boxLeft;
    const int32_t boxHeight = box.boxBottom - box.boxTop;
    uint8_t* boxStart = nullptr;
    if (frame.width > 0 && frame.height > 0 && boxWidth > 0 && boxHeight > 0) {
        boxStart = frame.dst + static_cast<size_t>(box.boxTop) * frame.pitch +
                   static_cast<size_t>(box.boxLeft) * static_cast<size_t>(frame.bytesPerPixel);
    }
    // ComposeFits keeps the pitch within the scaler's 16 bits.
    ScaleRectPrepare(plan->stream ? 1 : 0, frame.bytesPerPixel, frame.inner,
                     static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height),
                     boxStart, boxStart ? boxWidth : 0, boxStart ? boxHeight : 0,
                     static_cast<uint16_t>(frame.pitch), &plan->scale);
    PlaceEdges(plan);
    return 1;
}

void ComposeSlice(const ComposePlan* plan, int32_t k) {
    const int32_t rowBegin = plan->edge[k];
    const int32_t rowEnd = plan->edge[k + 1];
    // An empty frame has nothing to address: its pictures may even be null,
    // and a zero-byte copy from or to a null row is still undefined.
    if (rowBegin >= rowEnd || plan->frame.width <= 0) return;
    const uint32_t cpu = plan->cpu;
    if (plan->stream) {
        ComposeBandsWith(
            plan->frame, plan->box, rowBegin, rowEnd,
            [cpu](uint8_t* to, const uint8_t* from, size_t n) { StreamCopy(to, from, n, cpu); });
    } else {
        ComposeBandsWith(
            plan->frame, plan->box, rowBegin, rowEnd,
            [cpu](uint8_t* to, const uint8_t* from, size_t n) { CopyRow(to, from, n, cpu); });
    }
    ScaleRectRows(&plan->scale, rowBegin - plan->box.boxTop, rowEnd - plan->box.boxTop);
    if (plan->stream) StreamFence();
}

int32_t ComposeBoxFrame(const BoxFrame& frame, BoxRect box, const ComposeOptions& options) {
    const int32_t threads = options.threads < 1 ? 1 : options.threads;
    ComposePlan plan;
    if (!PrepareCompose(frame, box, SliceCount(threads, frame.height), options.stream, &plan)) {
        return 0;
    }
    if (frame.width == 0 || frame.height == 0) return 1;
    PoolRunSlices(RunComposeSlice, &plan, plan.slices, threads);
    return 1;
}

}  // namespace qv
