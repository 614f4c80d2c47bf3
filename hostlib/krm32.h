// The two routines of the host's effect library KRM32.dll that the plug-in
// uses. The plug-in imports them by ordinal only (12 and 14); the names here
// are ours. Every argument is a 32-bit value on the host's platform.
#ifndef QUORVANDINE_HOSTLIB_KRM32_H
#define QUORVANDINE_HOSTLIB_KRM32_H

#include <stdint.h>

#include "platform/krapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KRM32_ORDINAL_BUILD_MASK 12
#define KRM32_ORDINAL_MERGE_FRAME 14

// Ordinal 12, the mask routine. lpBoxMask holds nWidth * nHeight bytes, one
// per region pixel, rows nWidth apart: 0xFF inside the box, 0 elsewhere.
// lpDerivedMask, the same size, arrives all zero and is the routine's to
// fill. dwMaskParam and dwStyle are the request's own words; lpHostData is
// the host's value as the host passed it. A negative result is a failure.
int32_t KRAPI krBuildMask(const uint8_t* lpBoxMask, uint8_t* lpDerivedMask, int32_t nWidth,
                          int32_t nHeight, uint32_t dwMaskParam, uint32_t dwStyle,
                          void* lpHostData);

// Ordinal 14, the merge routine. Writes nHeight rows of 3 * nWidth bytes,
// pitch apart, at lpOutRegion from the composed frame lpComposed (same row
// layout, the region alone) and the derived mask. dwStyleFlag is 1 when the
// request had an EFF_STYLE_DECOR bit, dwMaskFlag 1 when dwMaskParam was not
// zero. The plug-in ignores the result.
int32_t KRAPI krMergeFrame(uint8_t* lpOutRegion, const uint8_t* lpComposed,
                           const uint8_t* lpDerivedMask, uint32_t dwMergeParam, int32_t nWidth,
                           int32_t nHeight, int32_t pitch, uint32_t dwStyleFlag,
                           uint32_t dwMaskFlag);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_HOSTLIB_KRM32_H
