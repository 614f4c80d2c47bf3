// krDLLApplyEffect: checks the request against the host's limits, does the
// region arithmetic once, and hands the frame to the renderer.
#include <cstdint>
#include <limits>

#include "plugin/effect_api.h"
#include "render/box_transition.h"

namespace {

// Within the host's limits every request passes. Outside them the request is
// refused before anything is read from the frames or written, so a host bug
// gives -1 instead of a stray write.
bool CheckRequest(const EffFrame* f, FrameJob* job) {
    if (f == nullptr || f->lpFormat == nullptr) return false;
    const int32_t biWidth = f->lpFormat->biWidth;
    if (biWidth < 0 || biWidth > EFF_MAX_WIDTH) return false;
    if (f->nLeft < 0 || f->nTop < 0 || f->nWidth < 0 || f->nHeight < 0) return false;
    if (static_cast<int64_t>(f->nLeft) + f->nWidth > biWidth) return false;
    if (f->nHeight > EFF_MAX_HEIGHT) return false;

    const float p = f->fProgress;
    if (p > 0.0f && p < 1.0f) {
        const uint32_t dir = f->dwFlags & EFF_DIR_MASK;
        if (dir != EFF_DIR_GROW && dir != EFF_DIR_SHRINK) return false;
    }

    const int32_t pitch = FramePitch(biWidth);
    job->pitch = static_cast<size_t>(pitch);
    job->nWidth = f->nWidth;
    job->nHeight = f->nHeight;
    job->lpOut = f->lpOutBits;
    job->lpA = f->lpBitsA;
    job->lpB = f->lpBitsB;
    if (f->nWidth > 0 && f->nHeight > 0) {
        if (f->lpOutBits == nullptr || f->lpBitsA == nullptr || f->lpBitsB == nullptr) return false;
        // The last byte of the region must be addressable from each frame's start.
        const int64_t regionOffset = static_cast<int64_t>(f->nTop) * pitch +
                                     static_cast<int64_t>(f->nLeft) * 3;
        const int64_t regionEnd = regionOffset + static_cast<int64_t>(f->nHeight - 1) * pitch +
                                  static_cast<int64_t>(f->nWidth) * 3;
        if (regionEnd > static_cast<int64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
            return false;
        }
        const size_t offset = static_cast<size_t>(regionOffset);
        job->lpOut += offset;
        job->lpA += offset;
        job->lpB += offset;
    }
    job->fProgress = p;
    job->dwFlags = f->dwFlags;
    job->dwStyle = f->dwStyle;
    job->dwMergeParam = f->dwMergeParam;
    job->dwMaskParam = f->dwMaskParam;
    return true;
}

}  // namespace

extern "C" int32_t KRAPI krDLLApplyEffect(void* lpContext, const EffFrame* lpFrame,
                                          void* lpHostData) {
    if (lpContext == nullptr) return 1;
    FrameJob job;
    if (!CheckRequest(lpFrame, &job)) return -1;
    job.lpHostData = lpHostData;
    return RenderBoxTransition(&job);
}
