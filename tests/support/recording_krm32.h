// Recording fakes of the host library's two routines, linked into the
// native tests in place of KRM32: each call's arguments are kept, and the
// results the fakes give are set by the test.
#ifndef QUORVANDINE_TESTS_RECORDING_KRM32_H
#define QUORVANDINE_TESTS_RECORDING_KRM32_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct MaskCall {
    const uint8_t* lpBoxMask;
    uint8_t* lpDerivedMask;
    int32_t nWidth, nHeight;
    uint32_t dwMaskParam, dwStyle;
    void* lpHostData;
    std::vector<uint8_t> boxMask;  // contents at the time of the call
    bool derivedAllZero;
};

struct MergeCall {
    uint8_t* lpOutRegion;
    const uint8_t* lpComposed;
    const uint8_t* lpDerivedMask;
    uint32_t dwMergeParam;
    int32_t nWidth, nHeight, pitch;
    uint32_t dwStyleFlag, dwMaskFlag;
    std::vector<uint8_t> composed;     // pitch * nHeight bytes at the time of the call
    std::vector<uint8_t> derivedMask;  // nWidth * nHeight bytes at the time of the call
    std::vector<uint8_t> outRegion;    // nHeight rows of 3 * nWidth output bytes, before writing
};

struct Krm32Recorder {
    int32_t maskResult = 0;
    int32_t mergeResult = 0;
    bool mergeWritesComposed = true;  // merge copies the composed frame into the output
    bool maskWritesPattern = false;   // mask fills the derived mask with DerivedPattern(i)
    std::vector<MaskCall> maskCalls;
    std::vector<MergeCall> mergeCalls;
    std::vector<char> order;  // 'M' for mask, 'G' for merge
};

// Byte i of the derived mask when the mask fake writes its pattern.
inline uint8_t DerivedPattern(size_t i) { return static_cast<uint8_t>(i * 37u + 11u); }

// The recorder the fakes use; Reset() gives a fresh one.
Krm32Recorder& Krm32();
void Krm32Reset();

#endif  // QUORVANDINE_TESTS_RECORDING_KRM32_H
