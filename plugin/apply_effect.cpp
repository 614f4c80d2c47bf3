// krDLLApplyEffect: checks the request against the host's limits, does the
// region arithmetic once, and hands the frame to the renderer.
#include <cstdint>
#include <limits>

#include "plugin/effect_api.h"
#include "render/frame_job.h"

namespace {

// Within the host's limits every request passes. Outside them the request is
// refused before anything is read from the frames or written, so a host bug
// gives -1 instead of a stray write.
bool CheckRequest(const EffFrame* f, qv::FrameJob* job) {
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

    const int32_t pitch = qv::FramePitch(biWidth);
    job->pitch = static_cast<size_t>(pitch);
    job->width = f->nWidth;
    job->height = f->nHeight;
    job->out = f->lpOutBits;
    job->clipA = f->lpBitsA;
    job->clipB = f->lpBitsB;
    if (f->nWidth > 0 && f->nHeight > 0) {
        if (f->lpOutBits == nullptr || f->lpBitsA == nullptr || f->lpBitsB == nullptr) return false;
        // The last byte of the region must be addressable from each frame's start.
        const int64_t regionOffset =
            static_cast<int64_t>(f->nTop) * pitch + static_cast<int64_t>(f->nLeft) * 3;
        const int64_t regionEnd = regionOffset + static_cast<int64_t>(f->nHeight - 1) * pitch +
                                  static_cast<int64_t>(f->nWidth) * 3;
        if (regionEnd > static_cast<int64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
            return false;
        }
        const size_t offset = static_cast<size_t>(regionOffset);
        job->out += offset;
        job->clipA += offset;
        job->clipB += offset;
    }
    job->progress = p;
    // Between the end points exactly one direction bit is set; the end
    // points need none.
    job->direction =
        (f->dwFlags & EFF_DIR_SHRINK) != 0 ? qv::Direction::kShrink : qv::Direction::kGrow;
    job->decorStyle = (f->dwStyle & EFF_STYLE_DECOR) != 0;
    job->style = f->dwStyle;
    job->mergeParam = f->dwMergeParam;
    job->maskParam = f->dwMaskParam;
    return true;
}

}  // namespace

extern "C" int32_t KRAPI krDLLApplyEffect(void* lpContext, const EffFrame* lpFrame,
                                          void* lpHostData) {
    if (lpContext == nullptr) return 1;
    qv::FrameJob job;
    if (!CheckRequest(lpFrame, &job)) return -1;
    job.hostData = lpHostData;
    return qv::RenderFrameJob(&job);
}
