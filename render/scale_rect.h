// Nearest-neighbour scaling of a whole picture into a rectangle.
//
// Positions advance in fixed-point steps with 8 fraction bits:
//   column step = (dwSrcWidth * 256) / nDstWidth, row step likewise, both
//   truncated; destination pixel (c, r) takes source pixel
//   (bits 8..23 of c * column step, bits 8..23 of r * row step).
// Sampling is anchored at the top-left pixel and never filters.
// Source and destination share one pitch. The source is at most
// 65536 x 65536 pixels and the pitch below 65536 bytes.
#ifndef QUORVANDINE_RENDER_SCALE_RECT_H
#define QUORVANDINE_RENDER_SCALE_RECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns 0 (touching nothing) when nDstWidth or nDstHeight is 0, else 1.
// A negative destination size produces no pixel.
int32_t ScaleRect(int32_t nBytesPerPixel, const uint8_t* lpSrc, uint32_t dwSrcWidth,
                  uint32_t dwSrcHeight, uint8_t* lpDst, int32_t nDstWidth, int32_t nDstHeight,
                  uint16_t pitch);

// The plain loops, one pixel at a time: the reference every faster path
// must match byte for byte.
int32_t ScaleRectPlain(int32_t nBytesPerPixel, const uint8_t* lpSrc, uint32_t dwSrcWidth,
                       uint32_t dwSrcHeight, uint8_t* lpDst, int32_t nDstWidth,
                       int32_t nDstHeight, uint16_t pitch);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_RENDER_SCALE_RECT_H
