// The request record a test hands the plug-in for a request of the
// reference model: the given header and frames, the request's flags, style,
// mask parameter, progress and region; every other field zero.
#ifndef QUORVANDINE_TESTS_SUPPORT_REQUEST_FRAME_H
#define QUORVANDINE_TESTS_SUPPORT_REQUEST_FRAME_H

#include <cstring>

#include "plugin/effect_api.h"
#include "tests/support/reference_model.h"

inline void FillRequestFrame(EffFrame* f, const RefRequest& q, const BITMAPINFOHEADER* format,
                             uint8_t* out, const uint8_t* clipA, const uint8_t* clipB) {
    std::memset(f, 0, sizeof *f);
    f->lpOutBits = out;
    f->lpFormat = format;
    f->lpBitsA = clipA;
    f->lpBitsB = clipB;
    f->dwFlags = q.dwFlags;
    f->dwStyle = q.dwStyle;
    f->dwMaskParam = q.dwMaskParam;
    f->fProgress = q.fProgress;
    f->nLeft = q.nLeft;
    f->nTop = q.nTop;
    f->nWidth = q.nWidth;
    f->nHeight = q.nHeight;
}

#endif  // QUORVANDINE_TESTS_SUPPORT_REQUEST_FRAME_H
