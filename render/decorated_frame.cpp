/*
 * Composes both clips into one scratch block and marks the box in another, from which krBuildMask
 * derives a second mask. krMergeFrame then combines composition and derived mask, and is the only
 * call here handed job->out.
 */
#include "render/decorated_frame.h"

#include <cstring>

#include "hostlib/krm32.h"
#include "render/scratch.h"

namespace qv {

namespace {

// One byte a pixel, rows width bytes apart; bytes outside the box are not written. With width 8
// and columns 2 to 6, row 3 sets offsets 26 to 29.
void FillBoxMask(uint8_t* mask, int32_t width, BoxRect box) {
    const size_t runBytes = static_cast<size_t>(box.boxRight - box.boxLeft);
    // boxRight must not be below boxLeft: a negative difference would become a huge size_t and
    // pass this test.
    if (runBytes == 0) return;
    for (int32_t r = box.boxTop; r < box.boxBottom; ++r) {
        std::memset(mask + static_cast<size_t>(r) * width + box.boxLeft, 0xFF, runBytes);
    }
}

}  // namespace

bool IsDecorated(const FrameJob* job) { return job->maskParam != 0 || job->decorStyle; }

int32_t RenderDecoratedFrame(const FrameJob* job, const uint8_t* outer, const uint8_t* inner,
                             BoxRect box, int32_t threads) {
    // Masks have no row padding, while the composition keeps the job's pitch.
    const SIZE_T maskBytes = static_cast<SIZE_T>(job->width) * static_cast<SIZE_T>(job->height);
    const SIZE_T composedBytes = static_cast<SIZE_T>(job->pitch) * static_cast<SIZE_T>(job->height);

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

    // Into scratch memory of its own, so the clips never share a byte with it.
    const BoxFrame frame = {3, composed.mem, outer, inner, job->width, job->height, job->pitch};
    ComposeOptions options;
    options.threads = threads;
    ComposeBoxFrame(frame, box, options);
    FillBoxMask(boxMask.mem, job->width, box);

    int32_t result = -1;
    // Zero counts as success; a negative result skips the merge and leaves -1 to return.
    if (krBuildMask(boxMask.mem, derivedMask.mem, job->width, job->height, job->maskParam,
                    job->style, job->hostData) >= 0) {
        const uint32_t styleFlag = job->decorStyle ? 1u : 0u;
        const uint32_t maskFlag = job->maskParam != 0 ? 1u : 0u;
        krMergeFrame(job->out, composed.mem, derivedMask.mem, job->mergeParam, job->width,
                     job->height, static_cast<int32_t>(job->pitch), styleFlag, maskFlag);
        result = 1;
    }

    ReleaseScratch(&composed);
    ReleaseScratch(&derivedMask);
    ReleaseScratch(&boxMask);
    return result;
}

}  // namespace qv
