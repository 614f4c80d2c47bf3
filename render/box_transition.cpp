#include "render/box_transition.h"

#include <cstring>

#include "platform/thread_pool.h"
#include "render/decorated_frame.h"
#include "render/row_copy.h"
#include "render/scale_rect.h"
#include "render/scale_rect_kernels.h"
#include "render/scratch.h"

namespace {

// An output region this large (with the two clips beside it) no longer
// fits in the caches: it is then written with streaming stores.
constexpr size_t kStreamRegionBytes = size_t{8} << 20;

// How many rows ahead the side strips of the outer clip are prefetched.
constexpr int32_t kStripPrefetchRows = 3;

// nHeight rows of 3 * nWidth bytes, pitch apart, each with `copy`.
template <typename Copy>
void CopyRegionWith(uint8_t* lpDst, const uint8_t* lpSrc, int32_t nWidth, int32_t nHeight,
                    size_t pitch, Copy copy) {
    // An empty region may come with null frames: no address is formed then.
    if (lpDst == lpSrc || nWidth <= 0 || nHeight <= 0) return;
    const size_t rowBytes = static_cast<size_t>(nWidth) * 3;
    for (int32_t r = 0; r < nHeight; ++r) {
        copy(lpDst + static_cast<size_t>(r) * pitch, lpSrc + static_cast<size_t>(r) * pitch,
             rowBytes);
    }
}

// A region copy cut into slices of rows, each slice written by one thread.
struct CopyJob {
    uint8_t* lpDst;
    const uint8_t* lpSrc;
    int32_t nWidth;
    size_t pitch;
    int stream;
    int32_t nSlices;
    int32_t nHeight;
};

// Slice k of n of nRows rows: [RowAt(k), RowAt(k + 1)).
int32_t EvenEdge(int32_t nRows, int32_t k, int32_t n) {
    return static_cast<int32_t>(static_cast<int64_t>(nRows) * k / n);
}

// A frame written by several threads is cut into this many slices per
// thread. Each thread takes the next slice left when it is done with one,
// so a thread held up by the machine's other work holds the frame up by a
// smaller slice.
constexpr int32_t kSlicesPerThread = 2;

int32_t SliceCount(int32_t nThreads, int32_t nHeight) {
    if (nThreads <= 1 || nHeight <= 1) return 1;
    int64_t n = static_cast<int64_t>(nThreads) * kSlicesPerThread;
    if (n > POOL_MAX_SLICES) n = POOL_MAX_SLICES;
    if (n > nHeight) n = nHeight;
    return static_cast<int32_t>(n);
}

void CopySlice(void* lpJob, int32_t k) {
    const CopyJob* job = static_cast<const CopyJob*>(lpJob);
    const int32_t rowBegin = EvenEdge(job->nHeight, k, job->nSlices);
    const int32_t rowEnd = EvenEdge(job->nHeight, k + 1, job->nSlices);
    const size_t at = static_cast<size_t>(rowBegin) * job->pitch;
    if (job->stream) {
        CopyRegionWith(job->lpDst + at, job->lpSrc + at, job->nWidth, rowEnd - rowBegin,
                       job->pitch, StreamCopy);
        StreamFence();
    } else {
        CopyRegionWith(job->lpDst + at, job->lpSrc + at, job->nWidth, rowEnd - rowBegin,
                       job->pitch, CopyRow);
    }
}

// CopyRegion, with streaming stores when `stream`, on up to nThreads threads.
void CopyRegionSliced(uint8_t* lpDst, const uint8_t* lpSrc, int32_t nWidth, int32_t nHeight,
                      size_t pitch, int stream, int32_t nThreads) {
    if (lpDst == lpSrc || nWidth <= 0 || nHeight <= 0) return;
    CopyJob job;
    job.lpDst = lpDst;
    job.lpSrc = lpSrc;
    job.nWidth = nWidth;
    job.pitch = pitch;
    job.stream = stream;
    job.nSlices = SliceCount(nThreads, nHeight);
    job.nHeight = nHeight;
    PoolRunSlices(CopySlice, &job, job.nSlices, nThreads);
}

bool IsExactlyOne(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == EFF_PROGRESS_ONE_BITS;
}

// Bytes from a region's first byte to just after its last pixel.
size_t RegionSpan(const FrameJob* job) {
    if (job->nWidth <= 0 || job->nHeight <= 0) return 0;
    return static_cast<size_t>(job->nHeight - 1) * job->pitch +
           static_cast<size_t>(job->nWidth) * 3;
}

// Whether the job's output goes out with streaming stores.
bool StreamsOutput(const FrameJob* job) {
    return RegionSpan(job) >= kStreamRegionBytes && StreamHaveStores();
}

// How many threads write the job's frame.
int32_t ThreadsFor(const FrameJob* job) {
    return PoolThreadsFor(static_cast<size_t>(job->nWidth > 0 ? job->nWidth : 0) * 3 *
                             static_cast<size_t>(job->nHeight > 0 ? job->nHeight : 0),
                         job->nHeight);
}

bool Overlaps(const FrameJob* job, const uint8_t* lpA, const uint8_t* lpB) {
    const size_t span = RegionSpan(job);
    const uintptr_t a = reinterpret_cast<uintptr_t>(lpA);
    const uintptr_t b = reinterpret_cast<uintptr_t>(lpB);
    return span != 0 && a < b + span && b < a + span;
}

// When a clip region shares memory with the output region, reads would see
// pixels already written: give the renderer a private copy instead. A clip
// that is the very output region needs none when its bytes are only copied
// onto themselves (sameRegionIsSafe: an end point, or the outer clip's
// bands); the inner clip is read scaled, so it is always staged.
// Returns 0 when scratch memory fails.
int StageIfOverlapping(const FrameJob* job, const uint8_t** lpClip, bool sameRegionIsSafe,
                       ScratchBlock* staged) {
    staged->hMem = nullptr;
    staged->lpMem = nullptr;
    if (sameRegionIsSafe && *lpClip == job->lpOut) return 1;
    if (!Overlaps(job, job->lpOut, *lpClip)) return 1;
    if (!ObtainScratch(staged, RegionSpan(job))) return 0;
    CopyRegionSliced(staged->lpMem, *lpClip, job->nWidth, job->nHeight, job->pitch, 0,
                     ThreadsFor(job));
    *lpClip = staged->lpMem;
    return 1;
}

int32_t RenderEndPoint(const FrameJob* job, const uint8_t* lpClip) {
    ScratchBlock staged;
    if (!StageIfOverlapping(job, &lpClip, true, &staged)) return -1;
    CopyRegionSliced(job->lpOut, lpClip, job->nWidth, job->nHeight, job->pitch,
                     StreamsOutput(job), ThreadsFor(job));
    ReleaseScratch(&staged);
    return 1;
}

}  // namespace

extern "C" int32_t FramePitch(int32_t biWidth) { return ((biWidth + 1) * 3 / 4) * 4; }

extern "C" int32_t ProgressTrunc(int32_t dimension, float fProgress) {
    return static_cast<int32_t>(static_cast<double>(dimension) * static_cast<double>(fProgress));
}

extern "C" BoxRect ComputeBox(int32_t nWidth, int32_t nHeight, float fProgress,
                              uint32_t dwFlags) {
    const int32_t tw = ProgressTrunc(nWidth, fProgress);
    const int32_t th = ProgressTrunc(nHeight, fProgress);
    BoxRect box;
    if (dwFlags & EFF_DIR_SHRINK) {
        box.boxLeft = tw / 2;
        box.boxTop = th / 2;
    } else {
        box.boxLeft = (nWidth - tw) / 2;
        box.boxTop = (nHeight - th) / 2;
    }
    box.boxRight = nWidth - box.boxLeft;
    box.boxBottom = nHeight - box.boxTop;
    return box;
}

extern "C" void CopyRegion(uint8_t* lpDst, const uint8_t* lpSrc, int32_t nWidth,
                           int32_t nHeight, size_t pitch) {
    CopyRegionWith(lpDst, lpSrc, nWidth, nHeight, pitch, CopyRow);
}

namespace {

// Rows [rowBegin, rowEnd) of the outer clip around the box with `copy`.
template <typename Copy>
void ComposeBandsWith(uint8_t* lpDst, const uint8_t* lpOuter, int32_t nWidth, size_t pitch,
                      BoxRect box, int32_t rowBegin, int32_t rowEnd, Copy copy) {
    // The outer clip around the box: whole rows above and below it, two
    // strips of boxLeft columns beside it. Rendering in place over the outer
    // clip leaves those bytes as they are.
    if (lpDst == lpOuter) return;
    const size_t rowBytes = static_cast<size_t>(nWidth) * 3;
    const size_t stripBytes = static_cast<size_t>(box.boxLeft) * 3;
    const size_t rightStart = static_cast<size_t>(box.boxRight) * 3;
    // Rows that follow each other without padding put the right strip of
    // one box row and the left strip of the next side by side: one copy for
    // both, within the rows of this range.
    const bool joined = pitch == rowBytes;
    const int32_t stripEnd = box.boxBottom < rowEnd ? box.boxBottom : rowEnd;
    for (int32_t r = rowBegin; r < rowEnd; ++r) {
        uint8_t* dst = lpDst + static_cast<size_t>(r) * pitch;
        const uint8_t* src = lpOuter + static_cast<size_t>(r) * pitch;
        if (r < box.boxTop || r >= box.boxBottom) {
            copy(dst, src, rowBytes);
        } else if (stripBytes != 0) {
            // The strips are short runs a row apart, which the hardware
            // prefetchers pick up late: ask for those a few rows on.
            if (r + kStripPrefetchRows < stripEnd) {
                const uint8_t* ahead = src + kStripPrefetchRows * pitch;
                for (size_t at = 0; at < stripBytes; at += 64) {
                    __builtin_prefetch(ahead + at);
                    __builtin_prefetch(ahead + rightStart + at);
                }
            }
            if (!joined || r == box.boxTop || r == rowBegin) copy(dst, src, stripBytes);
            const bool withNext = joined && r + 1 < stripEnd;
            copy(dst + rightStart, src + rightStart, withNext ? 2 * stripBytes : stripBytes);
        }
    }
}

// What the slices of one composition share, worked out once per call: the
// scaler's setup and the rows where the slices meet.
struct ComposeJob {
    alignas(QV_SCALE_WINDOW_ALIGN) ScaleSetup scale;
    uint8_t* lpDst;
    const uint8_t* lpOuter;
    int32_t nWidth;
    int32_t nHeight;
    size_t pitch;
    BoxRect box;
    int stream;
    int32_t nSlices;
    int32_t edge[POOL_MAX_SLICES + 1];  // slice k is rows [edge[k], edge[k + 1])
};

// Slice k of a composition: its band rows and strips, then its box rows.
void ComposeSlice(void* lpJob, int32_t k) {
    const ComposeJob* job = static_cast<const ComposeJob*>(lpJob);
    const int32_t rowBegin = job->edge[k];
    const int32_t rowEnd = job->edge[k + 1];
    if (rowBegin >= rowEnd) return;
    if (job->stream) {
        ComposeBandsWith(job->lpDst, job->lpOuter, job->nWidth, job->pitch, job->box, rowBegin,
                         rowEnd, StreamCopy);
    } else {
        ComposeBandsWith(job->lpDst, job->lpOuter, job->nWidth, job->pitch, job->box, rowBegin,
                         rowEnd, CopyRow);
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
int32_t WorkEdge(int32_t nWidth, int32_t nHeight, BoxRect box, int32_t k, int32_t n) {
    const int64_t boxRows = box.boxBottom > box.boxTop ? box.boxBottom - box.boxTop : 0;
    const int64_t boxCols = box.boxRight > box.boxLeft ? box.boxRight - box.boxLeft : 0;
    const int64_t bandRow = nWidth;
    const int64_t boxRow = nWidth - boxCols + kScaledPixelCost * boxCols;
    const int64_t top = boxRows > 0 ? box.boxTop : nHeight;
    const int64_t total = (nHeight - boxRows) * bandRow + boxRows * boxRow;
    if (total <= 0 || bandRow <= 0) return EvenEdge(nHeight, k, n);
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
    return static_cast<int32_t>(row < nHeight ? row : nHeight);
}

// Cuts the rows into nSlices slices of about equal work, each edge inside
// the box moved onto the start of one of the scaler's passes.
void PlaceEdges(ComposeJob* job) {
    const int32_t n = job->nSlices;
    const BoxRect box = job->box;
    job->edge[0] = 0;
    for (int32_t k = 1; k < n; ++k) {
        int32_t e = WorkEdge(job->nWidth, job->nHeight, box, k, n);
        if (job->scale.nRows > 0 && e > box.boxTop && e < box.boxBottom) {
            e = box.boxTop + ScaleRectSliceEdge(&job->scale, e - box.boxTop);
        }
        job->edge[k] = e > job->edge[k - 1] ? e : job->edge[k - 1];
    }
    job->edge[n] = job->nHeight;
}

void ComposeSliced(uint8_t* lpDst, const uint8_t* lpOuter, const uint8_t* lpInner,
                   int32_t nWidth, int32_t nHeight, size_t pitch, BoxRect box, int stream,
                   int32_t nThreads) {
    // An empty region has nothing to address: its frames may even be null,
    // and a zero-byte copy from or to a null row is still undefined.
    if (nWidth <= 0 || nHeight <= 0) return;
    ComposeJob job;
    job.lpDst = lpDst;
    job.lpOuter = lpOuter;
    job.nWidth = nWidth;
    job.nHeight = nHeight;
    job.pitch = pitch;
    job.box = box;
    job.stream = stream;
    job.nSlices = SliceCount(nThreads, nHeight);
    const int32_t boxWidth = box.boxRight - box.boxLeft;
    const int32_t boxHeight = box.boxBottom - box.boxTop;
    uint8_t* boxStart = nullptr;
    if (boxWidth > 0 && boxHeight > 0) {
        boxStart = lpDst + static_cast<size_t>(box.boxTop) * pitch +
                   static_cast<size_t>(box.boxLeft) * 3;
    }
    ScaleRectPrepare(stream, 3, lpInner, static_cast<uint32_t>(nWidth),
                     static_cast<uint32_t>(nHeight), boxStart, boxStart ? boxWidth : 0,
                     boxStart ? boxHeight : 0, static_cast<uint16_t>(pitch), &job.scale);
    PlaceEdges(&job);
    PoolRunSlices(ComposeSlice, &job, job.nSlices, nThreads);
}

}  // namespace

extern "C" void ComposeBoxFrame(uint8_t* lpDst, const uint8_t* lpOuter, const uint8_t* lpInner,
                                int32_t nWidth, int32_t nHeight, size_t pitch, BoxRect box) {
    ComposeSliced(lpDst, lpOuter, lpInner, nWidth, nHeight, pitch, box, 0, 1);
}

extern "C" int ComposeBoxFrameStreaming(uint8_t* lpDst, const uint8_t* lpOuter,
                                        const uint8_t* lpInner, int32_t nWidth, int32_t nHeight,
                                        size_t pitch, BoxRect box) {
    if (!StreamHaveStores()) return 0;
    ComposeSliced(lpDst, lpOuter, lpInner, nWidth, nHeight, pitch, box, 1, 1);
    return 1;
}

extern "C" void ComposeBoxFrameSlices(uint8_t* lpDst, const uint8_t* lpOuter,
                                      const uint8_t* lpInner, int32_t nWidth, int32_t nHeight,
                                      size_t pitch, BoxRect box, int bStream, int32_t nThreads) {
    ComposeSliced(lpDst, lpOuter, lpInner, nWidth, nHeight, pitch, box,
                  bStream != 0 && StreamHaveStores(), nThreads);
}

extern "C" int32_t FrameThreads(const FrameJob* job) { return ThreadsFor(job); }

extern "C" int32_t RenderBoxTransition(const FrameJob* job) {
    const float p = job->fProgress;
    // Zero of either sign, not-a-number and anything below zero: the first frame.
    if (!(p > 0.0f)) return RenderEndPoint(job, job->lpA);
    if (IsExactlyOne(p) || p > 1.0f) return RenderEndPoint(job, job->lpB);

    const BoxRect box = ComputeBox(job->nWidth, job->nHeight, p, job->dwFlags);
    const bool grow = (job->dwFlags & EFF_DIR_GROW) != 0;
    const uint8_t* outer = grow ? job->lpA : job->lpB;
    const uint8_t* inner = grow ? job->lpB : job->lpA;

    if (IsDecorated(job->dwStyle, job->dwMaskParam)) {
        return RenderDecoratedFrame(job, outer, inner, box);
    }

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
    ComposeSliced(job->lpOut, outer, inner, job->nWidth, job->nHeight, job->pitch, box,
                  StreamsOutput(job), ThreadsFor(job));
    ReleaseScratch(&stagedOuter);
    ReleaseScratch(&stagedInner);
    return 1;
}
