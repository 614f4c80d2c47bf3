// The box transition: the box from progress and direction, the outer clip
// copied around it, and the whole inner clip scaled into it.
#ifndef QUORVANDINE_RENDER_BOX_TRANSITION_H
#define QUORVANDINE_RENDER_BOX_TRANSITION_H

#include <cstddef>
#include <cstdint>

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

// ((biWidth + 1) * 3 / 4) * 4: 3 * biWidth rounded up to a multiple of 4.
// Inline, so that the tools (the Windows host too, which links none of the
// renderer) lay out frames with this very function.
inline int32_t FramePitch(int32_t biWidth) { return ((biWidth + 1) * 3 / 4) * 4; }

// dimension * progress formed in double precision, truncated toward zero.
int32_t ProgressTrunc(int32_t dimension, float progress);

// The box for 0 < progress < 1.
BoxRect ComputeBox(int32_t width, int32_t height, float progress, Direction direction);

// Writes the outer clip around the box and the whole inner clip scaled into
// it, row r of every picture r * pitch bytes after its start, pixels of
// bytesPerPixel bytes copied whole (3 for the host's frames, 4 for RGBA,
// whose alpha travels with its pixel). Each byte of the width x height
// destination is written once; nothing else is.
void ComposeBoxFrame(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                     const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                     BoxRect box);

// The same frame as ComposeBoxFrame, for outputs too large for the caches:
// the bands, box rows that are plain copies, and box rows of the AVX2
// window kernel where the pitch is a multiple of 32, are written with
// streaming stores (fenced before it returns). Returns 0, having written
// nothing, when the CPU flags have no streaming stores; else 1.
int ComposeBoxFrameStreaming(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                             const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                             BoxRect box);

// ComposeBoxFrame (with `stream`, and streaming stores under the CPU flags,
// as ComposeBoxFrameStreaming) with the rows cut into slices that up to
// `threads` threads write at once, the calling thread among them; returns
// when every slice is written. The same bytes for any number of threads.
void ComposeBoxFrameSlices(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* outer,
                           const uint8_t* inner, int32_t width, int32_t height, size_t pitch,
                           BoxRect box, bool stream, int32_t threads);

// How many threads write a checked request's frame.
int32_t FrameThreads(const FrameJob* job);

// Whether an output region spanning spanBytes (first byte to just after its
// last pixel) is too large for the caches and goes out with streaming
// stores (ComposeBoxFrameStreaming), with these CPU flags.
bool RegionStreams(size_t spanBytes, uint32_t cpu);

// Copies height rows of 3 * width bytes, pitch apart. Copying a region onto
// itself does nothing.
void CopyRegion(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, size_t pitch);

// Renders a checked request; returns 1, or -1 when scratch memory or the
// host library fails (the output then untouched).
int32_t RenderBoxTransition(const FrameJob* job);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_BOX_TRANSITION_H
