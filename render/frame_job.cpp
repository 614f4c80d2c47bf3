#include "render/frame_job.h"

#include "platform/thread_pool.h"
#include "render/decorated_frame.h"
#include "render/frame_plan.h"
#include "render/scratch.h"

namespace qv {

namespace {

size_t RowBytes(const FrameJob* job) { return static_cast<size_t>(job->width) * 3; }

// Bytes from the region's first byte to just after its last pixel.
uint64_t Span(const FrameJob* job) { return RegionSpan(RowBytes(job), job->height, job->pitch); }

// How the job's output is written: streamed when it is too large for the
// caches, and on as many threads as its size is worth.
ComposeOptions OutputOptions(const FrameJob* job) {
    ComposeOptions options;
    options.stream = RegionStreams(Span(job));
    options.threads = PoolThreadsFor(RowBytes(job) * static_cast<size_t>(job->height), job->height);
    return options;
}

// How a clip is read: each byte onto the same place (an end point, or the
// outer clip's bands), or scaled (the inner clip).
enum class ClipRead { kCopiedInPlace, kScaled };

// When a clip region shares memory with the output region, reads would see
// pixels already written: give the renderer a private copy instead. A clip
// that is the very output region needs none when its bytes are only copied
// onto themselves; the inner clip is read scaled, so it is always staged.
// Returns 0 when scratch memory fails.
int StageIfOverlapping(const FrameJob* job, const uint8_t** clip, ClipRead read, int32_t threads,
                       ScratchBlock* staged) {
    staged->handle = nullptr;
    staged->mem = nullptr;
    if (read == ClipRead::kCopiedInPlace && *clip == job->out) return 1;
    const uint64_t span = Span(job);
    if (!SpansOverlap(job->out, span, *clip, span)) return 1;
    if (!ObtainScratch(staged, static_cast<SIZE_T>(span))) return 0;
    ComposeOptions options;
    options.threads = threads;
    CopyRegion(staged->mem, *clip, RowBytes(job), job->height, job->pitch, options);
    *clip = staged->mem;
    return 1;
}

int32_t RenderEndPoint(const FrameJob* job, const uint8_t* clip) {
    const ComposeOptions options = OutputOptions(job);
    ScratchBlock staged;
    if (!StageIfOverlapping(job, &clip, ClipRead::kCopiedInPlace, options.threads, &staged))
        return -1;
    CopyRegion(job->out, clip, RowBytes(job), job->height, job->pitch, options);
    ReleaseScratch(&staged);
    return 1;
}

// The undecorated frame, written straight into the output region.
int32_t RenderPlainFrame(const FrameJob* job, const uint8_t* outer, const uint8_t* inner,
                         BoxRect box) {
    const ComposeOptions options = OutputOptions(job);
    ScratchBlock stagedInner = {nullptr, nullptr};
    ScratchBlock stagedOuter = {nullptr, nullptr};
    // Only the pictures that are read need a copy: the inner clip when the
    // box has pixels, the outer clip when there are bands around it.
    const bool boxHasPixels = box.boxRight > box.boxLeft && box.boxBottom > box.boxTop;
    const bool bandsHavePixels = box.boxLeft > 0 || box.boxTop > 0;
    if (boxHasPixels &&
        !StageIfOverlapping(job, &inner, ClipRead::kScaled, options.threads, &stagedInner)) {
        return -1;
    }
    if (bandsHavePixels &&
        !StageIfOverlapping(job, &outer, ClipRead::kCopiedInPlace, options.threads, &stagedOuter)) {
        ReleaseScratch(&stagedInner);
        return -1;
    }
    const BoxFrame frame = {3, job->out, outer, inner, job->width, job->height, job->pitch};
    ComposeBoxFrame(frame, box, options);
    ReleaseScratch(&stagedOuter);
    ReleaseScratch(&stagedInner);
    return 1;
}

}  // namespace

int32_t RenderFrameJob(const FrameJob* job) {
    const FramePlan plan = PlanFrame(job->width, job->height, job->progress, job->direction);
    if (plan.endPoint) return RenderEndPoint(job, ClipOf(plan.shown, job->clipA, job->clipB));
    const uint8_t* outer = ClipOf(plan.outer, job->clipA, job->clipB);
    const uint8_t* inner = ClipOf(plan.inner, job->clipA, job->clipB);
    if (IsDecorated(job)) {
        const int32_t threads = OutputOptions(job).threads;
        return RenderDecoratedFrame(job, outer, inner, plan.box, threads);
    }
    return RenderPlainFrame(job, outer, inner, plan.box);
}

}  // namespace qv
