// Placeholder stand-in for KRM32.dll: the mask routine leaves the derived
// mask as it is and the merge routine copies the composed frame.
#include <cstring>

#include "hostlib/krm32.h"

extern "C" int32_t KRAPI krBuildMask(const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t,
                                     uint32_t, void*) {
    return 0;
}

extern "C" int32_t KRAPI krMergeFrame(uint8_t* lpOutRegion, const uint8_t* lpComposed,
                                      const uint8_t*, uint32_t, int32_t nWidth, int32_t nHeight,
                                      int32_t pitch, uint32_t, uint32_t) {
    if (lpOutRegion == nullptr || lpComposed == nullptr || nWidth < 0 || nHeight < 0) return -1;
    for (int32_t r = 0; r < nHeight; ++r) {
        std::memcpy(lpOutRegion + static_cast<size_t>(r) * pitch,
                    lpComposed + static_cast<size_t>(r) * pitch, static_cast<size_t>(nWidth) * 3);
    }
    return 0;
}
