// Nearest-neighbour scaling of a whole picture into a rectangle.
//
// Positions advance in fixed-point steps with 8 fraction bits:
//   column step = (srcWidth * 256) / dstWidth, row step likewise, both
//   truncated; destination pixel (c, r) takes source pixel
//   (bits 8..23 of c * column step, bits 8..23 of r * row step).
// Sampling is anchored at the top-left pixel and never filters.
// Source and destination share one pitch. The source is at most
// 65536 x 65536 pixels and the pitch below 65536 bytes.
#ifndef QUORVANDINE_RENDER_SCALE_RECT_H
#define QUORVANDINE_RENDER_SCALE_RECT_H

#include <cstdint>

namespace qv {

// Returns 0 (touching nothing) when dstWidth or dstHeight is 0, else 1.
// A negative destination size produces no pixel. The kernels are those the
// CPU flags (render/cpu.h) allow.
int32_t ScaleRect(int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight,
                  uint8_t* dst, int32_t dstWidth, int32_t dstHeight, uint16_t pitch);

// The plain loops, one pixel at a time: the reference every faster path
// must match byte for byte.
int32_t ScaleRectPlain(int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth,
                       uint32_t srcHeight, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                       uint16_t pitch);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_SCALE_RECT_H
