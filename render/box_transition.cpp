#include "render/box_transition.h"

#include "platform/thread_pool.h"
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

// Slice k of n of rows rows: [EvenEdge(k), EvenEdge(k + 1)).
int32_t EvenEdge(int32_t rows, int32_t k, int32_t n) {
    return static_cast<int32_t>(static_cast<int64_t>(rows) * k / n);
}

// A frame written by several threads is cut into this many slices per
// thread. Each thread takes the next slice left when it is done with one,
// so a thread held up by the machine's other work holds the frame up by a
// smaller slice.
constexpr int32_t kSlicesPerThread = 4;

int32_t SliceCount(int32_t threads, int32_t height) {
    if (threads <= 1 || height <= 1) return 1;
    int64_t n = static_cast<int64_t>(threads) * kSlicesPerThread;
    if (n > POOL_MAX_SLICES) n = POOL_MAX_SLICES;
    if (n > height) n = height;
    return static_cast<int32_t>(n);
}

// A region copy cut into slices of rows, each slice written by one thread.
struct CopyJob {
    uint8_t* dst;
    const uint8_t* src;
    int32_t width;
    int32_t height;
    size_t pitch;
    bool stream;
    uint32_t cpu;
    int32_t slices;
};

void CopySlice(void* context, int32_t k) {
    const CopyJob* job = static_cast<const CopyJob*>(context);
    const int32_t rowBegin = EvenEdge(job->height, k, job->slices);
    const int32_t rowEnd = EvenEdge(job->height, k + 1, job->slices);
    const size_t at = static_cast<size_t>(rowBegin) * job->pitch;
    const uint32_t cpu = job->cpu;
    if (job->stream) {
        CopyRegionWith(
            job->dst + at, job->src + at, job->width, rowEnd - rowBegin, job->pitch,
            [cpu](uint8_t* to, const uint8_t* from, size_t n) { StreamCopy(to, from, n, cpu); });
        StreamFence();
    } else {
        CopyRegionWith(
            job->dst + at, job->src + at, job->width, rowEnd - rowBegin, job->pitch,
            [cpu](uint8_t* to, const uint8_t* from, size_t n) { CopyRow(to, from, n, cpu); });
    }
}

// CopyRegion, with streaming stores when `stream`, on up to `threads`
// threads.
void CopyRegionSliced(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, size_t pitch,
                      bool stream, int32_t threads) {
    if (dst == src || width <= 0 || height <= 0) return;
    CopyJob job;
    job.dst = dst;
    job.src = src;
    job.width = width;
    job.height = height;
    job.pitch = pitch;
    job.stream = stream;
    job.cpu = CpuFlags();
    job.slices = SliceCount(threads, height);
    PoolRunSlices(CopySlice, &job, job.slices, threads);
}

// Bytes from a region's first byte to just after its last pixel.
size_t RegionSpan(const FrameJob* job) {
    if (job->width <= 0 || job->height <= 0) return 0;
    return static_cast<size_t>(job->height - 1) * job->pitch + static_cast<size_t>(job->width) * 3;
}

// Whether the job's output goes out with streaming stores.
bool StreamsOutput(const FrameJob* job, uint32_t cpu) {
    return RegionStreams(RegionSpan(job), cpu);
}

// How many threads write the job's frame.
int32_t ThreadsFor(const FrameJob* job) {
    const size_t width = job->width > 0 ? static_cast<size_t>(job->width) : 0;
    const size_t height = job->height > 0 ? static_cast<size_t>(job->height) : 0;
    return PoolThreadsFor(width * 3 * height, job->height);
}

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
    CopyRegionSliced(staged->mem, *clip, job->width, job->height, job->pitch, false,
                     ThreadsFor(job));
    *clip = staged->mem;
    return 1;
}

int32_t RenderEndPoint(const FrameJob* job, const uint8_t* clip) {
    ScratchBlock staged;
    if (!StageIfOverlapping(job, &clip, true, &staged)) return -1;
    CopyRegionSliced(job->out, clip, job->width, job->height, job->pitch,
                     StreamsOutput(job, CpuFlags()), ThreadsFor(job));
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
    CopyRegionWith(
        dst, src, width, height, pitch,
        [cpu](uint8_t* to, const uint8_t* from, size_t n) { CopyRow(to, from, n, cpu); });
}

namespace {

// Rows [rowBegin, rowEnd) of the outer clip around the box with `copy`.
template <typename Copy>
void ComposeBandsWith(size_t bpp, uint8_t* dst, const uint8_t* outer, int32_t width, size_t pitch,
                      BoxRect box, int32_t rowBegin, int32_t rowEnd, Copy copy) {
    // The outer clip around the box: whole rows above and below it, two
    // strips of boxLeft columns beside it. Rendering in place over the outer
    // clip leaves those bytes as they are.
    if (dst == outer) return;
    const size_t rowBytes = static_cast<size_t>(width) * bpp;
    const size_t stripBytes = static_cast<size_t>(box.boxLeft) * bpp;
    const size_t rightStart = static_cast<size_t>(box.boxRight) * bpp;
    // Rows that follow each other without padding put the right strip of
    // one box row and the left strip of the next side by side: one copy for
    // both, within the rows of this range.
    const bool joined = pitch == rowBytes;
    const int32_t stripEnd = box.boxBottom < rowEnd ? box.boxBottom : rowEnd;
    for (int32_t r = rowBegin; r < rowEnd; ++r) {
        uint8_t* to = dst + static_cast<size_t>(r) * pitch;
        const uint8_t* from = outer + static_cast<size_t>(r) * pitch;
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

// What the slices of one composition share, worked out once per call: the
// scaler's setup and the rows where the slices meet.
struct ComposeJob {
    alignas(kScaleWindowAlign) ScaleSetup scale;
    size_t bpp;
    uint8_t* dst;
    const uint8_t* outer;
    int32_t width;
    int32_t height;
    size_t pitch;
    BoxRect box;
    bool stream;
    uint32_t cpu;
    int32_t slices;
    int32_t edge[POOL_MAX_SLICES + 1];  // slice k is rows [edge[k], edge[k + 1])
};

// Slice k of a composition: its band rows and strips, then its box rows.
void ComposeSlice(void* context, int32_t k) {
    const ComposeJob* job = static_cast<const ComposeJob*>(context);
    const int32_t rowBegin = job->edge[k];
    const int32_t rowEnd = job->edge[k + 1];
    if (rowBegin >= rowEnd) return;
    const uint32_t cpu = job->cpu;
    if (job->stream) {
        ComposeBandsWith(
            job->bpp, job->dst, job->outer, job->width, job->pitch, job->box, rowBegin, rowEnd,
            [cpu](uint8_t* to, const uint8_t* from, size_t n) { StreamCopy(to, from, n, cpu); });
    } else {
        ComposeBandsWith(
            job->bpp, job->dst, job->outer, job->width, job->pitch, job->box, rowBegin, rowEnd,
            [cpu](uint8_t* to, const uint8_t* from, size_t n) { CopyRow(to, from, n, cpu); });
    }
    ScaleRectRows(&job->scale, rowBegin - job->box.boxTop, rowEnd - job->box.boxTop);
    if (job->stream) StreamFence();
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

// Cuts the rows into job->slices slices of about equal work, each edge
// inside the box moved onto the start of one of the scaler's passes.
void PlaceEdges(ComposeJob* job) {
    const int32_t n = job->slices;
    const BoxRect box = job->box;
    job->edge[0] = 0;
    for (int32_t k = 1; k < n; ++k) {
        int32_t e = WorkEdge(job->width, job->height, box, k, n);
        if (job->scale.rows > 0 && e > box.boxTop && e < box.boxBottom) {
            e = box.boxTop + ScaleRectSliceEdge(&job->scale, e - box.boxTop);
        }
        job->edge[k] = e > job->edge[k - 1] ? e : job->edge[k - 1];
    }
    job->edge[n] = job->height;
}

// Works out what the slices of a composition on `threads` threads share:
// the scaler's setup, built once, and the slice edges.
void PrepareCompose(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer, const uint8_t* inner,
                    int32_t width, int32_t height, size_t pitch, BoxRect box, bool stream,
                    int32_t threads, ComposeJob* out) {
    ComposeJob& job = *out;
    job.bpp = static_cast<size_t>(bytesPerPixel);
    job.dst = dst;
    job.outer = outer;
    job.width = width;
    job.height = height;
    job.pitch = pitch;
    job.box = box;
    job.stream = stream;
    job.cpu = CpuFlags();
    job.slices = SliceCount(threads, height);
    const int32_t boxWidth = box.boxRight - box.boxLeft;
    const int32_t boxHeight = box.boxBottom - box.boxTop;
    uint8_t* boxStart = nullptr;
    if (boxWidth > 0 && boxHeight > 0) {
        boxStart = dst + static_cast<size_t>(box.boxTop) * pitch +
                   static_cast<size_t>(box.boxLeft) * job.bpp;
    }
    ScaleRectPrepare(stream ? 1 : 0, bytesPerPixel, inner, static_cast<uint32_t>(width),
                     static_cast<uint32_t>(height), boxStart, boxStart ? boxWidth : 0,
                     boxStart ? boxHeight : 0, static_cast<uint16_t>(pitch), &job.scale);
    PlaceEdges(&job);
}

// The composition on the calling thread alone (no pool involved, so that a
// program that never renders on several threads does not take the pool in).
void ComposeAlone(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer, const uint8_t* inner,
                  int32_t width, int32_t height, size_t pitch, BoxRect box, bool stream) {
    // An empty region has nothing to address: its frames may even be null,
    // and a zero-byte copy from or to a null row is still undefined.
    if (width <= 0 || height <= 0) return;
    ComposeJob job;
    PrepareCompose(bytesPerPixel, dst, outer, inner, width, height, pitch, box, stream, 1, &job);
    ComposeSlice(&job, 0);
}

// The composition on up to `threads` threads, the calling thread among them.
void ComposeSliced(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer, const uint8_t* inner,
                   int32_t width, int32_t height, size_t pitch, BoxRect box, bool stream,
                   int32_t threads) {
    if (width <= 0 || height <= 0) return;
    ComposeJob job;
    PrepareCompose(bytesPerPixel, dst, outer, inner, width, height, pitch, box, stream, threads,
                   &job);
    PoolRunSlices(ComposeSlice, &job, job.slices, threads);
}

}  // namespace

void ComposeBoxFrame(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                     const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                     BoxRect box) {
    ComposeAlone(bytesPerPixel, dst, outer, inner, width, height, pitch, box, false);
}

int ComposeBoxFrameStreaming(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                             const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                             BoxRect box) {
    if (!StreamHaveStores(CpuFlags())) return 0;
    ComposeAlone(bytesPerPixel, dst, outer, inner, width, height, pitch, box, true);
    return 1;
}

void ComposeBoxFrameSlices(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                           const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                           BoxRect box, bool stream, int32_t threads) {
    ComposeSliced(bytesPerPixel, dst, outer, inner, width, height, pitch, box,
                  stream && StreamHaveStores(CpuFlags()), threads);
}

int32_t FrameThreads(const FrameJob* job) { return ThreadsFor(job); }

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
    ComposeSliced(3, job->out, outer, inner, job->width, job->height, job->pitch, box,
                  StreamsOutput(job, CpuFlags()), ThreadsFor(job));
    ReleaseScratch(&stagedOuter);
    ReleaseScratch(&stagedInner);
    return 1;
}

}  // namespace qv
