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

#include "render/scale_plan.h"

namespace qv {

// The source limits: every 16-bit index then stays inside the source.
constexpr uint32_t kScaleMaxSourceSize = 65536;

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

// A ScaleRect call prepared once and then written in ranges of rows, by
// several threads at once if need be (the slices of a frame share one
// setup, which is only read after ScaleRectPrepare). With a nonzero
// `stream`, rows that are plain copies, and the AVX2 window kernel's rows
// where the pitch is a multiple of 32, go out with non-temporal stores
// (StreamFence before the bytes are handed on). The same limits as
// ScaleRect, the pitch in the type; a call outside the fast paths' reach
// takes the plain loops, whose rows stay in one range. Declare the setup
// alignas(kScaleWindowAlign).
void ScaleRectPrepare(int stream, int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth,
                      uint32_t srcHeight, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                      uint16_t pitch, ScaleSetup* setup);

// Destination rows [rowBegin, rowEnd) of a prepared call, the same bytes as
// the whole call writes there.
void ScaleRectRows(const ScaleSetup* setup, int32_t rowBegin, int32_t rowEnd);

// The first row at or after `row` where the whole call's row walk starts a
// pass (a range starting there runs the same kernels on the same row
// groups), and never a row copied from the one above it.
int32_t ScaleRectSliceEdge(const ScaleSetup* setup, int32_t row);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_SCALE_RECT_H
