// Our stand-in KRM32 library: the two routines over the renderer core's
// decoration. Behaviour in hostlib/krm32_standin.h.
#include "hostlib/krm32_standin.h"

#include <cstddef>

// Thin C entry points over the core's ring decoration. The mask routine screens its arguments
// itself and reports success once the core has run, while the merge routine forwards its arguments
// and returns the core's own result.
extern "C" int32_t KRAPI krBuildMask(const uint8_t* lpBoxMask, uint8_t* lpDerivedMask,
                                     int32_t nWidth, int32_t nHeight, uint32_t dwMaskParam,
                                     uint32_t dwStyle, void* /*lpHostData*/) {
    // Negative sizes must be stopped before the casts below, where -1 would become a huge size_t.
    if (lpBoxMask == nullptr || lpDerivedMask == nullptr || nWidth < 0 || nHeight < 0) return -1;
    if (dwMaskParam == KRM32_MASK_PARAM_FAIL) return -1;
    qv::DeriveRingWeights(lpBoxMask, lpDerivedMask, static_cast<size_t>(nWidth),
                          static_cast<size_t>(nHeight), dwMaskParam, dwStyle);
    return 0;
}

extern "C" int32_t KRAPI krMergeFrame(uint8_t* lpOutRegion, const uint8_t* lpComposed,
                                      const uint8_t* lpDerivedMask, uint32_t dwMergeParam,
                                      int32_t nWidth, int32_t nHeight, int32_t pitch,
                                      uint32_t /*dwStyleFlag*/, uint32_t /*dwMaskFlag*/) {
    // The closing 3 is the number of bytes per pixel.
    return qv::MergeRingPixels(lpOutRegion, lpComposed, lpDerivedMask, dwMergeParam, nWidth,
                               nHeight, pitch, 3);
}
