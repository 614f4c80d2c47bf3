// A literal model of one frame of the transition, written pixel by pixel
// from the frame contract and independent of the plug-in's code. Tests
// compare every byte the plug-in writes against it.
#ifndef QUORVANDINE_TESTS_REFERENCE_MODEL_H
#define QUORVANDINE_TESTS_REFERENCE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct RefRequest {
    int32_t biWidth;
    int32_t nLeft, nTop, nWidth, nHeight;
    float fProgress;
    uint32_t dwFlags;
    uint32_t dwStyle;
    uint32_t dwMaskParam;
};

struct RefBox {
    int32_t left, right, top, bottom;
};

int32_t RefPitch(int32_t biWidth);

// The host's limits on a request: biWidth 0 to 21844, a region with no
// negative place or size inside the frame's width, at most 65536 rows; and a
// region whose last byte a pointer can reach from each frame's start (a
// 32-bit host has no frame past 2 GB). The plug-in refuses anything else.
bool RefWithinLimits(const RefRequest& q);

// Kind of frame a request gives.
enum RefKind {
    REF_REFUSED,  // the plug-in answers -1 and writes nothing
    REF_CLIP_A,   // copy of clip A's region
    REF_CLIP_B,   // copy of clip B's region
    REF_BOX,      // the box transition
};
RefKind RefClassify(const RefRequest& q);

// The box of a REF_BOX request.
RefBox RefComputeBox(const RefRequest& q);

// The source index of every destination index 0..dst-1 when `src` pixels
// are scaled to `dst`: one running accumulator of the 8-fraction-bit step,
// bits 8..23 of it. Empty for dst <= 0.
std::vector<uint32_t> RefScaleIndices(uint32_t src, int32_t dst);

// The box frame of `width` x `height` pixels of `bytesPerPixel` bytes, rows
// `pitch` apart (each pointer at the region's first pixel), pixel by pixel:
// `inner` scaled into `box`, `outer` everywhere else (an empty box: all of it).
void RefComposeBox(int32_t width, int32_t height, RefBox box, const uint8_t* outer,
                   const uint8_t* inner, size_t pitch, size_t bytesPerPixel, uint8_t* out);

// Writes the expected undecorated region into `out` (a whole frame with the
// request's pitch), pixel by pixel. Returns the expected result: 1, or -1
// for a refused request (then `out` is left alone). A decorated REF_BOX
// request writes what the plug-in composes before the host library runs.
int32_t RefRender(const RefRequest& q, const uint8_t* clipA, const uint8_t* clipB, uint8_t* out);

#endif  // QUORVANDINE_TESTS_REFERENCE_MODEL_H
