#include "render/box_transition.h"

#include <cstring>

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
bool StreamsOutput(const FrameJob* job) { return RegionStreams(RegionSpan(job)) != 0; }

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
    CopyRegion(staged->lpMem, *lpClip, job->nWidth, job->nHeight, job->pitch);
    *lpClip = staged->lpMem;
    return 1;
}

int32_t RenderEndPoint(const FrameJob* job, const uint8_t* lpClip) {
    ScratchBlock staged;
    if (!StageIfOverlapping(job, &lpClip, true, &staged)) return -1;
    if (StreamsOutput(job)) {
        CopyRegionWith(job->lpOut, lpClip, job->nWidth, job->nHeight, job->pitch, StreamCopy);
        StreamFence();
    } else {
        CopyRegion(job->lpOut, lpClip, job->nWidth, job->nHeight, job->pitch);
    }
    ReleaseScratch(&staged);
    return 1;
}

}  // namespace

extern "C" int RegionStreams(size_t nSpanBytes) {
    return nSpanBytes >= kStreamRegionBytes && StreamHaveStores();
}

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

// The outer clip around the box with `copy`, the inner clip into it with `scale`.
template <typename Copy, typename Scale>
void ComposeBoxFrameWith(int32_t nBytesPerPixel, uint8_t* lpDst, const uint8_t* lpOuter,
                         const uint8_t* lpInner, int32_t nWidth, int32_t nHeight, size_t pitch,
                         BoxRect box, Copy copy, Scale scale) {
    // An empty region has nothing to address: its frames may even be null,
    // and a zero-byte copy from or to a null row is still undefined.
    if (nWidth <= 0 || nHeight <= 0) return;
    const size_t bpp = static_cast<size_t>(nBytesPerPixel);
    // The outer clip around the box: whole rows above and below it, two
    // strips of boxLeft columns beside it. Rendering in place over the outer
    // clip leaves those bytes as they are.
    if (lpDst != lpOuter) {
        const size_t rowBytes = static_cast<size_t>(nWidth) * bpp;
        const size_t stripBytes = static_cast<size_t>(box.boxLeft) * bpp;
        const size_t rightStart = static_cast<size_t>(box.boxRight) * bpp;
        // Rows that follow each other without padding put the right strip
        // of one box row and the left strip of the next side by side: one
        // copy for both.
        const bool joined = pitch == rowBytes;
        for (int32_t r = 0; r < nHeight; ++r) {
            uint8_t* dst = lpDst + static_cast<size_t>(r) * pitch;
            const uint8_t* src = lpOuter + static_cast<size_t>(r) * pitch;
            if (r < box.boxTop || r >= box.boxBottom) {
                copy(dst, src, rowBytes);
            } else if (stripBytes != 0) {
                // The strips are short runs a row apart, which the hardware
                // prefetchers pick up late: ask for those a few rows on.
                if (r + kStripPrefetchRows < box.boxBottom) {
                    const uint8_t* ahead = src + kStripPrefetchRows * pitch;
                    for (size_t at = 0; at < stripBytes; at += 64) {
                        __builtin_prefetch(ahead + at);
                        __builtin_prefetch(ahead + rightStart + at);
                    }
                }
                if (!joined || r == box.boxTop) copy(dst, src, stripBytes);
                const bool withNext = joined && r + 1 < box.boxBottom;
                copy(dst + rightStart, src + rightStart, withNext ? 2 * stripBytes : stripBytes);
            }
        }
    }
    const int32_t boxWidth = box.boxRight - box.boxLeft;
    const int32_t boxHeight = box.boxBottom - box.boxTop;
    if (boxWidth > 0 && boxHeight > 0) {
        uint8_t* boxStart = lpDst + static_cast<size_t>(box.boxTop) * pitch +
                            static_cast<size_t>(box.boxLeft) * bpp;
        scale(nBytesPerPixel, lpInner, static_cast<uint32_t>(nWidth), static_cast<uint32_t>(nHeight),
              boxStart, boxWidth, boxHeight, static_cast<uint16_t>(pitch));
    }
}

}  // namespace

extern "C" void ComposeBoxFrame(int32_t nBytesPerPixel, uint8_t* lpDst, const uint8_t* lpOuter,
                                const uint8_t* lpInner, int32_t nWidth, int32_t nHeight,
                                size_t pitch, BoxRect box) {
    ComposeBoxFrameWith(nBytesPerPixel, lpDst, lpOuter, lpInner, nWidth, nHeight, pitch, box,
                        CopyRow, ScaleRect);
}

extern "C" int ComposeBoxFrameStreaming(int32_t nBytesPerPixel, uint8_t* lpDst,
                                        const uint8_t* lpOuter, const uint8_t* lpInner,
                                        int32_t nWidth, int32_t nHeight, size_t pitch,
                                        BoxRect box) {
    if (!StreamHaveStores()) return 0;
    ComposeBoxFrameWith(nBytesPerPixel, lpDst, lpOuter, lpInner, nWidth, nHeight, pitch, box,
                        StreamCopy, ScaleRectStreaming);
    StreamFence();
    return 1;
}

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
    if (StreamsOutput(job)) {
        ComposeBoxFrameStreaming(3, job->lpOut, outer, inner, job->nWidth, job->nHeight, job->pitch,
                                 box);
    } else {
        ComposeBoxFrame(3, job->lpOut, outer, inner, job->nWidth, job->nHeight, job->pitch, box);
    }
    ReleaseScratch(&stagedOuter);
    ReleaseScratch(&stagedInner);
    return 1;
}
