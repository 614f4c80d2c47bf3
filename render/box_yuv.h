// The box transition on YUV pictures, for hosts whose frames are YUV (MLT's
// yuv422 and yuv420p): the same box, with its edges on the chroma grid, and
// each plane scaled into it on its own by the scaler's rule.
//
// Scaling rule, for a plane of srcWidth samples into boxWidth samples:
//   step = srcWidth * 256 / boxWidth (truncated); box sample c takes source
//   sample (c * step) >> 8. Rows alike. Luma is one plane; the chroma pairs
//   (U, V) of a 4:2:2 row, or the U and V planes of 4:2:0, are another, of
//   half the width (and for 4:2:0 half the height), in a box of half the
//   size. So luma keeps the full resolution of the RGB road, and chroma is
//   never taken from a pixel's neighbour pair.
#ifndef QUORVANDINE_RENDER_BOX_YUV_H
#define QUORVANDINE_RENDER_BOX_YUV_H

#include <cstddef>
#include <cstdint>

#include "render/box_transition.h"

namespace qv {

// The box with its left edge (and with `rows`, its top edge) rounded down
// to an even position and the opposite edge moved with it so the box stays
// centred: right = width - left, bottom = height - top. For even sizes only.
BoxRect SnapBoxToChroma(BoxRect box, int32_t width, int32_t height, bool rows);

// A packed 4:2:2 picture (bytes Y0 U Y1 V for each pair of pixels): width
// even, rows pitch bytes apart (at least 2 * width). dst shares no byte
// with outer or inner.
struct Yuv422Frame {
    uint8_t* dst;
    const uint8_t* outer;  // shown around the box
    const uint8_t* inner;  // scaled into the box
    int32_t width;
    int32_t height;
    size_t pitch;
};

// What every row of one 4:2:2 composition shares, worked out once: then any
// thread may write any range of rows.
struct Yuv422Plan {
    Yuv422Frame frame;
    BoxRect box;                 // on even columns
    uint32_t rowStep;            // the scaling rule's step for rows
    int32_t pairs;               // box pairs of a row
    const uint32_t* lumaFrom;    // per box column: its luma byte in a source row
    const uint32_t* chromaFrom;  // per box pair: its source pair's first byte
};

// How many table entries PrepareYuv422 needs for a frame `width` wide.
inline size_t Yuv422TableEntries(int32_t width) {
    return width > 0 ? static_cast<size_t>(width) + static_cast<size_t>(width) / 2 : 0;
}

// Fills `tables` (Yuv422TableEntries(width) entries, kept as long as the
// plan is used). Returns 1, or 0 (plan unusable) for an odd width, a box off
// the chroma grid or outside the frame, or a pitch below 2 * width.
int32_t PrepareYuv422(const Yuv422Frame& frame, BoxRect box, uint32_t* tables, Yuv422Plan* plan);

// Rows [rowBegin, rowEnd) of the composition, each byte written once.
void ComposeYuv422Rows(const Yuv422Plan& plan, int32_t rowBegin, int32_t rowEnd);

// The reference: the whole picture one sample at a time, positions worked
// out from the rule with no tables. Every faster path matches it exactly.
void ComposeYuv422Plain(const Yuv422Frame& frame, BoxRect box);

// One plane of 4:2:0 chroma (or luma) is an ordinary 1-byte picture: its box
// is the luma box halved (the luma box on even rows and columns).
inline BoxRect ChromaBox(BoxRect box) {
    return BoxRect{box.boxLeft / 2, box.boxRight / 2, box.boxTop / 2, box.boxBottom / 2};
}

// The colour of a decoration, as limited-range YUV from 8-bit RGB with the
// BT.709 (bt709 true) or BT.601 coefficients, rounded to nearest.
struct YuvColour {
    uint8_t y;
    uint8_t u;
    uint8_t v;
};
YuvColour YuvFromRgb(uint8_t r, uint8_t g, uint8_t b, bool bt709);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_BOX_YUV_H
