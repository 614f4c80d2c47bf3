// The decorated frame: the composition goes into scratch memory, a mask of
// the box is built, and the host library's mask and merge routines produce
// the output region.
#ifndef QUORVANDINE_RENDER_DECORATED_FRAME_H
#define QUORVANDINE_RENDER_DECORATED_FRAME_H

#include <stdint.h>

#include "render/box_transition.h"

#ifdef __cplusplus
extern "C" {
#endif

// True when the request asks for decoration: any EFF_STYLE_DECOR bit in
// dwStyle, or a non-zero dwMaskParam.
int IsDecorated(uint32_t dwStyle, uint32_t dwMaskParam);

// Renders a decorated frame with the box already worked out. Returns 1, or -1
// when scratch memory cannot be had or the mask routine fails; on -1 the
// output is untouched. All scratch memory is released before it returns.
int32_t RenderDecoratedFrame(const FrameJob* job, const uint8_t* lpOuter,
                             const uint8_t* lpInner, BoxRect box);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_RENDER_DECORATED_FRAME_H
