#include "render/box_transition.h"

#include "render/cpu.h"
#include "render/decorated_frame.h"
#include "render/row_copy.h"
#include "render/scale_rect.h"
#include "render/scale_rect_kernels.h"
#include "render/scratch.h"

namespace qv {

namespace {

// An output region this large (with the two clips beside it) no longer
// fits in the caches: it is then written with streaming stores.
constexpr size_t kStreamRegionBytes = size_t{8} << 20;

// How many rows ahead the side strips of the outer clip are prefetched.
constexpr int32_t kStripPrefetchRows = 3;

// height rows of 3 * width bytes, pitch apart, each with `copy`.
template <typename Copy>
void CopyRegionWith(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, size_t pitch,
                    Copy copy) {
    // An empty region may come with null frames: no address is formed then.
    if (dst == src || width <= 0 || height <= 0) return;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int32_t r = 0; r < height; ++r) {
        copy(dst + static_cast<size_t>(r) * pitch, src + static_cast<size_t>(r) * pitch, rowBytes);
    }
}

// Bytes from a region's first byte to just after its last pixel.
size_t RegionSpan(const FrameJob* job) {
    if (job->width <= 0 || job->height <= 0) return 0;
    return static_cast<size_t>(job->height - 1) * job->pitch +
           static_cast<size_t>(job->width) * 3;
}

// Whether the job's output goes out with streaming stores.
bool StreamsOutput(const FrameJob* job, uint32_t cpu) { return RegionStreams(RegionSpan(job), cpu); }

bool Overlaps(const FrameJob* job, const uint8_t* first, const uint8_t* second) {
    const size_t span = RegionSpan(job);
    const uintptr_t a = reinterpret_cast<uintptr_t>(first);
    const uintptr_t b = reinterpret_cast<uintptr_t>(second);
    return span != 0 && a < b + span && b < a + span;
}

// When a clip region shares memory with the output region, reads would see
// pixels already written: give the renderer a private copy instead. A clip
// that is the very output region needs none when its bytes are only copied
// onto themselves (sameRegionIsSafe: an end point, or the outer clip's
// bands); the inner clip is read scaled, so it is always staged.
// Returns 0 when scratch memory fails.
int StageIfOverlapping(const FrameJob* job, const uint8_t** clip, bool sameRegionIsSafe,
                       ScratchBlock* staged) {
    staged->handle = nullptr;
    staged->mem = nullptr;
    if (sameRegionIsSafe && *clip == job->out) return 1;
    if (!Overlaps(job, job->out, *clip)) return 1;
    if (!ObtainScratch(staged, RegionSpan(job))) return 0;
    CopyRegion(staged->mem, *clip, job->width, job->height, job->pitch);
    *clip = staged->mem;
    return 1;
}

int32_t RenderEndPoint(const FrameJob* job, const uint8_t* clip) {
    ScratchBlock staged;
    if (!StageIfOverlapping(job, &clip, true, &staged)) return -1;
    const uint32_t cpu = CpuFlags();
    if (StreamsOutput(job, cpu)) {
        CopyRegionWith(job->out, clip, job->width, job->height, job->pitch,
                       [cpu](uint8_t* to, const uint8_t* from, size_t n) {
                           StreamCopy(to, from, n, cpu);
                       });
        StreamFence();
    } else {
        CopyRegion(job->out, clip, job->width, job->height, job->pitch);
    }
    ReleaseScratch(&staged);
    return 1;
}

}  // namespace

bool RegionStreams(size_t spanBytes, uint32_t cpu) {
    return spanBytes >= kStreamRegionBytes && StreamHaveStores(cpu);
}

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

void CopyRegion(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, size_t pitch) {
    const uint32_t cpu = CpuFlags();
    CopyRegionWith(dst, src, width, height, pitch,
                   [cpu](uint8_t* to, const uint8_t* from, size_t n) { CopyRow(to, from, n, cpu); });
}

namespace {

// The outer clip around the box with `copy`, the inner clip into it with `scale`.
template <typename Copy, typename Scale>
void ComposeBoxFrameWith(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                         const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                         BoxRect box, Copy copy, Scale scale) {
    // An empty region has nothing to address: its frames may even be null,
    // and a zero-byte copy from or to a null row is still undefined.
    if (width <= 0 || height <= 0) return;
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    // The outer clip around the box: whole rows above and below it, two
    // strips of boxLeft columns beside it. Rendering in place over the outer
    // clip leaves those bytes as they are.
    if (dst != outer) {
        const size_t rowBytes = static_cast<size_t>(width) * bpp;
        const size_t stripBytes = static_cast<size_t>(box.boxLeft) * bpp;
        const size_t rightStart = static_cast<size_t>(box.boxRight) * bpp;
        // Rows that follow each other without padding put the right strip
        // of one box row and the left strip of the next side by side: one
        // copy for both.
        const bool joined = pitch == rowBytes;
        for (int32_t r = 0; r < height; ++r) {
            uint8_t* to = dst + static_cast<size_t>(r) * pitch;
            const uint8_t* from = outer + static_cast<size_t>(r) * pitch;
            if (r < box.boxTop || r >= box.boxBottom) {
                copy(to, from, rowBytes);
            } else if (stripBytes != 0) {
                // The strips are short runs a row apart, which the hardware
                // prefetchers pick up late: ask for those a few rows on.
                if (r + kStripPrefetchRows < box.boxBottom) {
                    const uint8_t* ahead = from + kStripPrefetchRows * pitch;
                    for (size_t at = 0; at < stripBytes; at += 64) {
                        __builtin_prefetch(ahead + at);
                        __builtin_prefetch(ahead + rightStart + at);
                    }
                }
                if (!joined || r == box.boxTop) copy(to, from, stripBytes);
                const bool withNext = joined && r + 1 < box.boxBottom;
                copy(to + rightStart, from + rightStart, withNext ? 2 * stripBytes : stripBytes);
            }
        }
    }
    const int32_t boxWidth = box.boxRight - box.boxLeft;
    const int32_t boxHeight = box.boxBottom - box.boxTop;
    if (boxWidth > 0 && boxHeight > 0) {
        uint8_t* boxStart =
            dst + static_cast<size_t>(box.boxTop) * pitch + static_cast<size_t>(box.boxLeft) * bpp;
        scale(bytesPerPixel, inner, static_cast<uint32_t>(width), static_cast<uint32_t>(height), boxStart,
              boxWidth, boxHeight, static_cast<uint16_t>(pitch));
    }
}

}  // namespace

void ComposeBoxFrame(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                     const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                     BoxRect box) {
    const uint32_t cpu = CpuFlags();
    ComposeBoxFrameWith(
        bytesPerPixel, dst, outer, inner, width, height, pitch, box,
        [cpu](uint8_t* to, const uint8_t* from, size_t n) { CopyRow(to, from, n, cpu); },
        ScaleRect);
}

int ComposeBoxFrameStreaming(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                             const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                             BoxRect box) {
    const uint32_t cpu = CpuFlags();
    if (!StreamHaveStores(cpu)) return 0;
    ComposeBoxFrameWith(
        bytesPerPixel, dst, outer, inner, width, height, pitch, box,
        [cpu](uint8_t* to, const uint8_t* from, size_t n) { StreamCopy(to, from, n, cpu); },
        ScaleRectStreaming);
    StreamFence();
    return 1;
}

int32_t RenderBoxTransition(const FrameJob* job) {
    const float p = job->progress;
    // Zero of either sign, not-a-number and anything below zero: the first frame.
    if (!(p > 0.0f)) return RenderEndPoint(job, job->clipA);
    // Exactly 1.0 and anything above it: the last frame.
    if (p >= 1.0f) return RenderEndPoint(job, job->clipB);

    const BoxRect box = ComputeBox(job->width, job->height, p, job->direction);
    const bool grow = job->direction == Direction::kGrow;
    const uint8_t* outer = grow ? job->clipA : job->clipB;
    const uint8_t* inner = grow ? job->clipB : job->clipA;

    if (IsDecorated(job)) return RenderDecoratedFrame(job, outer, inner, box);

    ScratchBlock stagedInner = {nullptr, nullptr};
    ScratchBlock stagedOuter = {nullptr, nullptr};
    // Only the pictures that are read need a copy: the inner clip when the
    // box has pixels, the outer clip when there are bands around it.
    const bool boxHasPixels = box.boxRight > box.boxLeft && box.boxBottom > box.boxTop;
    const bool bandsHavePixels = box.boxLeft > 0 || box.boxTop > 0;
    if (boxHasPixels && !StageIfOverlapping(job, &inner, false, &stagedInner)) return -1;
    if (bandsHavePixels && !StageIfOverlapping(job, &outer, true, &stagedOuter)) {
        ReleaseScratch(&stagedInner);
        return -1;
    }
    if (StreamsOutput(job, CpuFlags())) {
        ComposeBoxFrameStreaming(3, job->out, outer, inner, job->width, job->height, job->pitch,
                                 box);
    } else {
        ComposeBoxFrame(3, job->out, outer, inner, job->width, job->height, job->pitch, box);
    }
    ReleaseScratch(&stagedOuter);
    ReleaseScratch(&stagedInner);
    return 1;
}

}  // namespace qv
