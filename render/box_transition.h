// The box transition: the box from progress and direction, the outer clip
// copied around it, and the whole inner clip scaled into it.
#ifndef QUORVANDINE_RENDER_BOX_TRANSITION_H
#define QUORVANDINE_RENDER_BOX_TRANSITION_H

#include <stddef.h>
#include <stdint.h>

#include "plugin/effect_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// The box in region coordinates; right and bottom are exclusive.
typedef struct BoxRect {
    int32_t boxLeft;
    int32_t boxRight;
    int32_t boxTop;
    int32_t boxBottom;
} BoxRect;

// A request that passed the checks, with its arithmetic done once.
typedef struct FrameJob {
    size_t pitch;              // bytes between rows of every frame
    uint8_t* lpOut;            // output region start
    const uint8_t* lpA;        // clip A region start
    const uint8_t* lpB;        // clip B region start
    int32_t nWidth;            // region width, 0..EFF_MAX_WIDTH
    int32_t nHeight;           // region height, 0..EFF_MAX_HEIGHT
    float fProgress;
    uint32_t dwFlags;
    uint32_t dwStyle;
    uint32_t dwMergeParam;
    uint32_t dwMaskParam;
    void* lpHostData;
} FrameJob;

// ((biWidth + 1) * 3 / 4) * 4: 3 * biWidth rounded up to a multiple of 4.
int32_t FramePitch(int32_t biWidth);

// dimension * progress formed in double precision, truncated toward zero.
int32_t ProgressTrunc(int32_t dimension, float fProgress);

// The box for 0 < progress < 1 and exactly one direction bit in dwFlags.
BoxRect ComputeBox(int32_t nWidth, int32_t nHeight, float fProgress, uint32_t dwFlags);

// Writes the outer clip around the box and the whole inner clip scaled into
// it, row r of every picture r * pitch bytes after its start, pixels of
// nBytesPerPixel bytes copied whole (3 for the host's frames, 4 for RGBA,
// whose alpha travels with its pixel). Each byte of the nWidth x nHeight
// destination is written once; nothing else is.
void ComposeBoxFrame(int32_t nBytesPerPixel, uint8_t* lpDst, const uint8_t* lpOuter,
                     const uint8_t* lpInner, int32_t nWidth, int32_t nHeight, size_t pitch,
                     BoxRect box);

// The same frame as ComposeBoxFrame, for outputs too large for the caches:
// the bands, box rows that are plain copies, and box rows of the AVX2
// window kernel where the pitch is a multiple of 32, are written with
// streaming stores (fenced before it returns). Returns 0, having written
// nothing, when this CPU has no streaming stores; else 1.
int ComposeBoxFrameStreaming(int32_t nBytesPerPixel, uint8_t* lpDst, const uint8_t* lpOuter,
                             const uint8_t* lpInner, int32_t nWidth, int32_t nHeight,
                             size_t pitch, BoxRect box);

// Whether an output region spanning nSpanBytes (first byte to just after
// its last pixel) is too large for the caches and goes out with streaming
// stores (ComposeBoxFrameStreaming), on a CPU that has them.
int RegionStreams(size_t nSpanBytes);

// Copies nHeight rows of 3 * nWidth bytes, pitch apart. Copying a region
// onto itself does nothing.
void CopyRegion(uint8_t* lpDst, const uint8_t* lpSrc, int32_t nWidth, int32_t nHeight,
                size_t pitch);

// Renders a checked request; returns 1, or -1 when scratch memory or the
// host library fails (the output then untouched).
int32_t RenderBoxTransition(const FrameJob* job);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_RENDER_BOX_TRANSITION_H
