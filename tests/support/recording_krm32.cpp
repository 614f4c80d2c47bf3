/*
 * Gives krBuildMask and krMergeFrame bodies that log into one shared recorder. Each takes its
 * snapshots of the caller's buffers before writing to any of them, then logs the record and a
 * letter that keeps the order across both routines. The recorder has no lock, so calls must not
 * overlap, and its records last until Krm32Reset.
 */
#include "tests/support/recording_krm32.h"

#include <algorithm>
#include <cstring>

#include "hostlib/krm32.h"

Krm32Recorder& Krm32() {
    static Krm32Recorder recorder;
    return recorder;
}

// Assigns over the same static object, so references from Krm32() stay valid while logs, results
// and switches return to their defaults.
void Krm32Reset() { Krm32() = Krm32Recorder(); }

extern "C" int32_t KRAPI krBuildMask(const uint8_t* lpBoxMask, uint8_t* lpDerivedMask,
                                     int32_t nWidth, int32_t nHeight, uint32_t dwMaskParam,
                                     uint32_t dwStyle, void* lpHostData) {
    Krm32Recorder& r = Krm32();
    MaskCall call{lpBoxMask, lpDerivedMask, nWidth, nHeight, dwMaskParam,
                  dwStyle,   lpHostData,    {},     true};
    const size_t n = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    call.boxMask.assign(lpBoxMask, lpBoxMask + n);
    // Must run before the pattern is written, or it would see the fake's own bytes.
    call.derivedAllZero =
        std::all_of(lpDerivedMask, lpDerivedMask + n, [](uint8_t v) { return v == 0; });
    if (r.maskWritesPattern) {
        for (size_t i = 0; i < n; ++i) lpDerivedMask[i] = DerivedPattern(i);
    }
    r.maskCalls.push_back(std::move(call));
    r.order.push_back('M');
    return r.maskResult;
}

extern "C" int32_t KRAPI krMergeFrame(uint8_t* lpOutRegion, const uint8_t* lpComposed,
                                      const uint8_t* lpDerivedMask, uint32_t dwMergeParam,
                                      int32_t nWidth, int32_t nHeight, int32_t pitch,
                                      uint32_t dwStyleFlag, uint32_t dwMaskFlag) {
    Krm32Recorder& r = Krm32();
    MergeCall call{lpOutRegion, lpComposed,  lpDerivedMask, dwMergeParam, nWidth, nHeight,
                   pitch,       dwStyleFlag, dwMaskFlag,    {},           {},     {}};
    // Whole rows are read, so the composed frame needs its padding even after the last row.
    const size_t n = static_cast<size_t>(pitch) * static_cast<size_t>(nHeight);
    call.composed.assign(lpComposed, lpComposed + n);
    const size_t maskBytes = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    call.derivedMask.assign(lpDerivedMask, lpDerivedMask + maskBytes);
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t* row = lpOutRegion + static_cast<size_t>(y) * pitch;
        // Rows are packed without padding: pixel (x, y) starts at (y * nWidth + x) * 3.
        call.outRegion.insert(call.outRegion.end(), row, row + static_cast<size_t>(nWidth) * 3);
    }
    r.mergeCalls.push_back(std::move(call));
    r.order.push_back('G');
    if (r.mergeWritesComposed) {
        for (int32_t y = 0; y < nHeight; ++y) {
            std::memcpy(lpOutRegion + static_cast<size_t>(y) * pitch,
                        lpComposed + static_cast<size_t>(y) * pitch,
                        static_cast<size_t>(nWidth) * 3);
        }
    }
    return r.mergeResult;
}
