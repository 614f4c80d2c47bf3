// The decorated frame: the composition goes into scratch memory, a mask of
// the box is built, and the host library's mask and merge routines produce
// the output region.
#ifndef QUORVANDINE_RENDER_DECORATED_FRAME_H
#define QUORVANDINE_RENDER_DECORATED_FRAME_H

#include <cstdint>

#include "render/frame_job.h"

namespace qv {

// True when the request asks for decoration: a decorating bit in the style
// word, or a non-zero mask parameter.
bool IsDecorated(const FrameJob* job);

// Renders a decorated frame with the box already worked out, its
// composition on `threads` threads (the host routines are called from this
// one). Returns 1, or -1 when scratch memory cannot be had or the mask
// routine fails; on -1 the output is untouched. All scratch memory is
// released before it returns.
int32_t RenderDecoratedFrame(const FrameJob* job, const uint8_t* outer, const uint8_t* inner,
                             BoxRect box, int32_t threads);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_DECORATED_FRAME_H
