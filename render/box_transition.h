// The box transition: the box from progress and direction, the outer clip
// copied around it, and the whole inner clip scaled into it.
//
// This and the headers it includes are the renderer core that every host
// links as it is (the .krm's request side, the frei0r plug-in, the MLT
// module, the tool): no platform types, no scratch memory, no host library.
#ifndef QUORVANDINE_RENDER_BOX_TRANSITION_H
#define QUORVANDINE_RENDER_BOX_TRANSITION_H

#include <cstddef>
#include <cstdint>

#include "render/region.h"
#include "render/scale_rect.h"

namespace qv {

// The box in region coordinates; right and bottom are exclusive.
struct BoxRect {
    int32_t boxLeft;
    int32_t boxRight;
    int32_t boxTop;
    int32_t boxBottom;
};

// Which way the box moves: clip B grows from the centre into the frame, or
// clip A shrinks into the centre over clip B.
enum class Direction { kGrow, kShrink };

// ((biWidth + 1) * 3 / 4) * 4: 3 * biWidth rounded up to a multiple of 4,
// the pitch of the host's 3-byte frames. Inline, so that the tools (the
// Windows host too, which links none of the renderer) lay out frames with
// this very function.
inline int32_t FramePitch(int32_t biWidth) { return ((biWidth + 1) * 3 / 4) * 4; }

// dimension * progress formed in double precision, truncated toward zero.
int32_t ProgressTrunc(int32_t dimension, float progress);

// The box for 0 < progress < 1.
BoxRect ComputeBox(int32_t width, int32_t height, float progress, Direction direction);

// The limits of a composition: the scaler's (a 16-bit pitch, sources of at
// most kScaleMaxSourceSize pixels each way) and pixels of 1 to 4 bytes.
constexpr size_t kMaxPitch = 65535;
constexpr int32_t kMaxFrameWidth = static_cast<int32_t>(kScaleMaxSourceSize);
constexpr int32_t kMaxFrameHeight = static_cast<int32_t>(kScaleMaxSourceSize);
constexpr int32_t kMaxBytesPerPixel = 4;

// The pictures of one composition. Row r of each starts r * pitch bytes
// after its start; pixels of bytesPerPixel bytes are copied whole (3 for the
// host's frames, 4 for RGBA, whose alpha travels with its pixel, 1 for a
// plane). The destination may be the outer clip itself (its bands are then
// left as they are), but shares no other byte with either clip.
struct BoxFrame {
    int32_t bytesPerPixel;  // 1 to kMaxBytesPerPixel
    uint8_t* dst;           // destination region start
    const uint8_t* outer;   // the clip shown around the box
    const uint8_t* inner;   // the clip whose whole picture is scaled into the box
    int32_t width;          // pixels, 0 to kMaxFrameWidth
    int32_t height;         // rows, 0 to kMaxFrameHeight
    size_t pitch;           // at most kMaxPitch, and at least width * bytesPerPixel
};

// Whether a frame and its box lie within the limits above, the box inside
// the frame.
bool ComposeFits(const BoxFrame& frame, BoxRect box);

// Writes the outer clip around the box and the whole inner clip scaled into
// it: each byte of the width x height destination once, nothing else.
// Returns 1, or 0 having written nothing when !ComposeFits.
int32_t ComposeBoxFrame(const BoxFrame& frame, BoxRect box, const ComposeOptions& options);

// The same composition for hosts that run the slices on threads of their
// own: prepared once per frame (the scaler's setup and where the slices
// meet), then only read while any threads write slices 0 to slices - 1 of
// it at once, each its own rows. The scaler's setup comes first, aligned as
// its window kernels need, so any plan is aligned so too.
struct ComposePlan {
    alignas(kScaleWindowAlign) ScaleSetup scale;
    BoxFrame frame;
    BoxRect box;
    bool stream;  // streaming stores, only where the CPU has them
    uint32_t cpu;
    int32_t slices;
    int32_t edge[kMaxSlices + 1];  // slice k is rows [edge[k], edge[k + 1])
};
static_assert(alignof(ComposePlan) >= kScaleWindowAlign, "a plan keeps its setup aligned");

// Prepares `slices` slices (1 to kMaxSlices, fewer for frames with fewer
// rows). Returns 1, or 0 when !ComposeFits (nothing to run then).
int32_t PrepareCompose(const BoxFrame& frame, BoxRect box, int32_t slices, bool stream,
                       ComposePlan* plan);

// Writes slice k (0 to plan->slices - 1): its band rows and strips, then
// its box rows; streamed rows are fenced before it returns.
void ComposeSlice(const ComposePlan* plan, int32_t k);

inline int32_t ComposeSliceCount(const ComposePlan* plan) { return plan->slices; }

}  // namespace qv

#endif  // QUORVANDINE_RENDER_BOX_TRANSITION_H
