// SPDX-License-Identifier: LGPL-2.1-or-later
//
// One frame of the MLT transition as the renderer sees it: the pictures of
// both clips in one of MLT's image formats, and what to draw.
#ifndef QUORVANDINE_MLT_PICTURE_H
#define QUORVANDINE_MLT_PICTURE_H

#include <cstddef>
#include <cstdint>

#include "render/box_transition.h"

namespace qvmlt {

// The layouts the transition composes without a conversion.
enum class Layout {
    kRgb,      // mlt_image_rgb: 3 bytes a pixel
    kRgba,     // mlt_image_rgba: 4 bytes a pixel, alpha travels with its pixel
    kYuv422,   // mlt_image_yuv422: Y0 U Y1 V, even width
    kYuv420p,  // mlt_image_yuv420p: Y, then U and V planes of half width and height
};

// Bytes of one picture in MLT's layout.
size_t PictureBytes(Layout layout, int32_t width, int32_t height);

// The decorated edge of the box; ring 0 draws none.
struct Decoration {
    int32_t ring;        // pixels, 0 to 254
    uint32_t styleBits;  // qv::kRingStyle*
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    bool bt709;  // YUV pictures: BT.709 coefficients, else BT.601
};

struct Composition {
    Layout layout;
    int32_t width;
    int32_t height;
    uint8_t* dst;  // shares no byte with outer or inner
    const uint8_t* outer;
    const uint8_t* inner;
    qv::BoxRect box;  // the frame plan's, between the end points
    Decoration decoration;
    // How many pieces the rows are cut into (0: one per kSliceBytes of the
    // picture, at most as many as MLT has slice threads); never changes a byte.
    int32_t slices;
};

// The share of a picture one slice writes when the count is left to the
// transition: waking a slice thread costs more than copying much less.
constexpr size_t kSliceBytes = size_t{512} << 10;

// Whether a picture of this layout and size can be composed (the renderer's
// row limits; even sizes for the YUV layouts).
bool CanCompose(Layout layout, int32_t width, int32_t height);

// Writes the whole composed picture into c.dst. Returns 1, or 0 when the
// picture cannot be composed or scratch memory fails (dst then untouched
// or, for a failed decoration, undecorated).
int32_t ComposePicture(const Composition& given);

}  // namespace qvmlt

#endif  // QUORVANDINE_MLT_PICTURE_H
