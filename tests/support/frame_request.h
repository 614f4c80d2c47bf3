// Requests as the frame tests lay them out, shared by the native suites and
// the Windows hosts that drive the real Quorvandine.krm: the progress bit
// patterns, the request and which of its pointers a host leaves null, how
// large each buffer has to be, the record a test hands the plug-in, the
// frame the reference model expects. It knows the host's limits from the
// frame contract, not from the plug-in. The cases themselves are in
// tests/support/frame_cases.h.
#ifndef QUORVANDINE_TESTS_SUPPORT_FRAME_REQUEST_H
#define QUORVANDINE_TESTS_SUPPORT_FRAME_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "plugin/effect_api.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference_model.h"

// Bit patterns of the progress values the tests use.
constexpr uint32_t kP0 = 0x00000000u;        // 0.0
constexpr uint32_t kPNeg0 = 0x80000000u;     // -0.0
constexpr uint32_t kPNaN = 0x7FC00000u;      // quiet NaN
constexpr uint32_t kP1 = 0x3F800000u;        // 1.0
constexpr uint32_t kPBelow1 = 0x3F7FFFFFu;   // largest value below 1.0
constexpr uint32_t kPHalf = 0x3F000000u;     // 0.5
constexpr uint32_t kPQuarter = 0x3E800000u;  // 0.25
constexpr uint32_t kP03 = 0x3E99999Au;       // 0.3f
constexpr uint32_t kP07 = 0x3F333333u;       // 0.7f
constexpr uint32_t kP01 = 0x3DCCCCCDu;       // 0.1f
constexpr uint32_t kP095 = 0x3F733333u;      // 0.95f
constexpr uint32_t kP0001 = 0x3A83126Fu;     // 0.001f
constexpr uint32_t kPNegInf = 0xFF800000u;
constexpr uint32_t kPPosInf = 0x7F800000u;

float ProgressFromBits(uint32_t bits);

// Which pointers the host leaves null.
struct FrameNulls {
    bool frame = false;
    bool format = false;
    bool out = false;
    bool clipA = false;
    bool clipB = false;
};

// One request. The five host-owned fields all get `opaque`.
struct FrameCase {
    std::string name;
    int32_t biWidth;
    int32_t nLeft, nTop, nWidth, nHeight;
    uint32_t progressBits;
    uint32_t dwFlags;
    uint32_t dwStyle = 0;
    uint32_t dwMaskParam = 0;
    uint32_t dwMergeParam = 0;
    uint32_t opaque = 0;
    uintptr_t hostData = 0;
    FrameNulls nulls = FrameNulls();
};

// The request as the reference model takes it.
RefRequest ModelRequest(const FrameCase& c);

// A decorated request: the model's request and the word the plug-in hands
// the merge routine.
struct DecoratedRequest : RefRequest {
    uint32_t dwMergeParam;
};

// The record a test hands the plug-in for a request of the reference model:
// the given header and frames, the request's flags, style, mask parameter,
// progress and region; every other field zero.
void FillRequestFrame(EffFrame* f, const RefRequest& q, const BITMAPINFOHEADER* format,
                      uint8_t* out, const uint8_t* clipA, const uint8_t* clipB);
// The same, with dwMergeParam.
void FillRequestFrame(EffFrame* f, const DecoratedRequest& q, const BITMAPINFOHEADER* format,
                      uint8_t* out, const uint8_t* clipA, const uint8_t* clipB);

// The buffers of a request: each clip ends at the last byte the region
// needs, the output frame has one spare row below the region. A request
// whose region cannot be laid out gets frames of kRefusedFrameBytes (and
// pitch 0), which the plug-in must not touch.
constexpr size_t kRefusedFrameBytes = 4096;
struct FrameLayout {
    size_t pitch;
    size_t clipBytes;
    size_t outBytes;
};
FrameLayout LayOutFrames(const FrameCase& c);

// Fills the buffer with bytes from `rng`.
void FillRandom(GuardedBuffer& b, std::mt19937& rng);
// Fills n bytes at p with the low byte of each draw from `rng`.
void FillBytes(uint8_t* p, size_t n, std::mt19937& rng);

// The bytes of a frame that ends at the last pixel byte of the request's
// region (not empty): the rows above it and its last row up to its right edge.
size_t RegionEndBytes(const RefRequest& q);

// Clips A and B and the output of a request, each RegionEndBytes long and
// filled in that order by FillBytes, all writable.
struct RegionFrames {
    RegionFrames(const RefRequest& q, std::mt19937& rng);
    size_t size;
    GuardedBuffer a, b, out;
};

// The buffers of one request, laid out as above: clip A, clip B and the
// output frame filled in that order from `seed` (the output's bytes are its
// sentinel), both clips read-only; and the header, read-only and ending right
// after biWidth (biSize 40 at byte 0, biWidth at byte 4).
constexpr size_t kHeaderBytes = 8;
struct RequestBuffers {
    RequestBuffers(const FrameCase& c, uint32_t seed);
    FrameLayout layout;
    GuardedBuffer clipA, clipB, out, header;
};

// A pointer the plug-in may hold but must never dereference.
void* NoAccessPointer();

// Writes the model's frame for the request into `expected` (the output
// frame as it was) and returns the result the plug-in must give.
int32_t ExpectedRender(const FrameCase& c, const uint8_t* clipA, const uint8_t* clipB,
                       uint8_t* expected);

#endif  // QUORVANDINE_TESTS_SUPPORT_FRAME_REQUEST_H
