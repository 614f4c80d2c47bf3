#include "render/scale_rect.h"

#include <cstddef>

extern "C" int32_t ScaleRectPlain(int32_t nBytesPerPixel, const uint8_t* lpSrc,
                                  uint32_t dwSrcWidth, uint32_t dwSrcHeight, uint8_t* lpDst,
                                  int32_t nDstWidth, int32_t nDstHeight, uint16_t pitch) {
    if (nDstWidth == 0 || nDstHeight == 0) return 0;
    const uint32_t colStep = (dwSrcWidth * 256u) / static_cast<uint32_t>(nDstWidth);
    const uint32_t rowStep = (dwSrcHeight * 256u) / static_cast<uint32_t>(nDstHeight);
    const size_t bpp = static_cast<size_t>(nBytesPerPixel);
    uint32_t rowAcc = 0;
    for (int32_t r = 0; r < nDstHeight; ++r) {
        const uint16_t srcRow = static_cast<uint16_t>(rowAcc >> 8);
        const uint8_t* src = lpSrc + static_cast<size_t>(srcRow) * pitch;
        uint8_t* dst = lpDst + static_cast<size_t>(r) * pitch;
        uint32_t colAcc = 0;
        for (int32_t c = 0; c < nDstWidth; ++c) {
            const uint16_t srcCol = static_cast<uint16_t>(colAcc >> 8);
            const uint8_t* s = src + static_cast<size_t>(srcCol) * bpp;
            uint8_t* d = dst + static_cast<size_t>(c) * bpp;
            for (size_t b = 0; b < bpp; ++b) d[b] = s[b];
            colAcc += colStep;
        }
        rowAcc += rowStep;
    }
    return 1;
}

extern "C" int32_t ScaleRect(int32_t nBytesPerPixel, const uint8_t* lpSrc, uint32_t dwSrcWidth,
                             uint32_t dwSrcHeight, uint8_t* lpDst, int32_t nDstWidth,
                             int32_t nDstHeight, uint16_t pitch) {
    return ScaleRectPlain(nBytesPerPixel, lpSrc, dwSrcWidth, dwSrcHeight, lpDst, nDstWidth,
                          nDstHeight, pitch);
}
