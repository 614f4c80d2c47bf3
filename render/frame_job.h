// The .krm's request side: a request that passed the checks, rendered with
// the renderer core. It owns what the core leaves to its host: the end
// points, private copies of clips that share memory with the output, and the
// choice between a plain and a decorated frame.
#ifndef QUORVANDINE_RENDER_FRAME_JOB_H
#define QUORVANDINE_RENDER_FRAME_JOB_H

#include <cstddef>
#include <cstdint>

#include "render/box_transition.h"

namespace qv {

// A request that passed the checks, with its arithmetic done once.
struct FrameJob {
    size_t pitch;          // bytes between rows of every frame
    uint8_t* out;          // output region start
    const uint8_t* clipA;  // clip A region start
    const uint8_t* clipB;  // clip B region start
    int32_t width;         // region width in pixels, 0 to 21844
    int32_t height;        // region height in rows, 0 to 65536
    float progress;
    Direction direction;  // for 0 < progress < 1
    bool decorStyle;      // the style word selects the decorated frame
    uint32_t style;       // the style word, passed to the mask routine
    uint32_t mergeParam;  // passed to the merge routine
    uint32_t maskParam;   // non-zero selects the decorated frame; to the mask routine
    void* hostData;       // passed to the mask routine
};

// Renders a checked request; returns 1, or -1 when scratch memory or the
// host library fails (the output then untouched).
int32_t RenderFrameJob(const FrameJob* job);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_FRAME_JOB_H
