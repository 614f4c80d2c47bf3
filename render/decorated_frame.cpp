#include "render/decorated_frame.h"

#include <cstring>

#include "hostlib/krm32.h"
#include "render/scratch.h"

namespace {

void FillBoxMask(uint8_t* lpMask, int32_t nWidth, BoxRect box) {
    const size_t runBytes = static_cast<size_t>(box.boxRight - box.boxLeft);
    if (runBytes == 0) return;
    for (int32_t r = box.boxTop; r < box.boxBottom; ++r) {
        std::memset(lpMask + static_cast<size_t>(r) * nWidth + box.boxLeft, 0xFF, runBytes);
    }
}

}  // namespace

extern "C" int IsDecorated(uint32_t dwStyle, uint32_t dwMaskParam) {
    return dwMaskParam != 0 || (dwStyle & EFF_STYLE_DECOR) != 0;
}

extern "C" int32_t RenderDecoratedFrame(const FrameJob* job, const uint8_t* lpOuter,
                                        const uint8_t* lpInner, BoxRect box) {
    const SIZE_T maskBytes = static_cast<SIZE_T>(job->nWidth) * static_cast<SIZE_T>(job->nHeight);
    const SIZE_T composedBytes = static_cast<SIZE_T>(job->pitch) * static_cast<SIZE_T>(job->nHeight);

    // All three blocks are had before anything is written, so a failure
    // leaves the output as the host passed it.
    ScratchBlock boxMask;
    ScratchBlock derivedMask;
    ScratchBlock composed;
    if (!ObtainScratch(&boxMask, maskBytes)) return -1;
    if (!ObtainScratch(&derivedMask, maskBytes)) {
        ReleaseScratch(&boxMask);
        return -1;
    }
    if (!ObtainScratch(&composed, composedBytes)) {
        ReleaseScratch(&derivedMask);
        ReleaseScratch(&boxMask);
        return -1;
    }

    ComposeBoxFrame(3, composed.lpMem, lpOuter, lpInner, job->nWidth, job->nHeight, job->pitch, box);
    FillBoxMask(boxMask.lpMem, job->nWidth, box);

    int32_t result = -1;
    if (krBuildMask(boxMask.lpMem, derivedMask.lpMem, job->nWidth, job->nHeight,
                    job->dwMaskParam, job->dwStyle, job->lpHostData) >= 0) {
        const uint32_t styleFlag = (job->dwStyle & EFF_STYLE_DECOR) != 0 ? 1u : 0u;
        const uint32_t maskFlag = job->dwMaskParam != 0 ? 1u : 0u;
        krMergeFrame(job->lpOut, composed.lpMem, derivedMask.lpMem, job->dwMergeParam,
                     job->nWidth, job->nHeight, static_cast<int32_t>(job->pitch), styleFlag,
                     maskFlag);
        result = 1;
    }

    ReleaseScratch(&composed);
    ReleaseScratch(&derivedMask);
    ReleaseScratch(&boxMask);
    return result;
}
