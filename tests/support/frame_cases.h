// The undecorated requests every road checks, in one place: the native
// suites (tests/unit) and the Windows host that drives the real
// Quorvandine.krm under Wine (tests/win/frames) both run these tables. Plain
// C++17, no test framework: each suite decides how it reports.
#ifndef QUORVANDINE_TESTS_SUPPORT_FRAME_CASES_H
#define QUORVANDINE_TESTS_SUPPORT_FRAME_CASES_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/frame_request.h"

// A box worked out by hand, and which clip is outer. An end point is an
// empty box around the clip it shows.
struct BoxExpect {
    int32_t left, right, top, bottom;
    bool growRoles;  // true: outer clip A, inner clip B; false: the other way
};

struct BoxCase {
    FrameCase request;
    BoxExpect box;
};

// The worked boxes, regions away from the frame's corner, the widest and
// tallest regions, and the end points (progress 0, -0, NaN, 1, and values
// outside 0..1, with decoration asked and any direction bits).
std::vector<BoxCase> WorkedExamples();

// Requests outside the host's limits, null pointers among them: -1, nothing
// written, no scratch memory, whatever the progress.
std::vector<FrameCase> RefusedCases();

// Empty regions, at the end points and between, with and without null
// frames: 1 and nothing written.
std::vector<FrameCase> EmptyRegionCases();

// biWidth and the pitch it gives, and frames whose bytes depend on the
// pitch alone: the last column of rows 2 and 3, a box across the width.
struct PitchCase {
    int32_t biWidth, pitch;
};
std::vector<PitchCase> PitchCases();
std::vector<FrameCase> PitchFrames();

// Requests whose frame must not change when the host's own fields, bits of
// dwFlags beside the direction, bits of dwStyle outside 0x70, dwMergeParam or
// lpHostData change: each base request, and its variants.
std::vector<FrameCase> IgnoredFieldBases();
std::vector<FrameCase> IgnoredFieldVariants(const FrameCase& base);

// The frame a worked example must give, independent of the reference model:
// every region pixel inside the box is inner-clip pixel
// ((x - left) * colStep / 256, (y - top) * rowStep / 256), every other region
// pixel the outer clip's pixel at the same place. `out` holds the output
// frame as it was; only its region is written.
void ExpectedBoxFrame(const FrameCase& c, const BoxExpect& box, size_t pitch, const uint8_t* clipA,
                      const uint8_t* clipB, uint8_t* out);

// Random requests for a seeded sweep: every kind of progress, all four
// direction combinations with stray bits, regions anywhere in a frame of
// fewer than `widths` pixels, `rows` rows high (now and then `tallRows`),
// and now and then a larger frame. RandomCase spoils one request in ten (a
// negative place or size, a region past the right edge).
struct SweepSize {
    uint32_t widths;
    uint32_t rows;
    uint32_t tallRows;
};
uint32_t RandomProgressBits(std::mt19937& rng);
uint32_t RandomFlags(std::mt19937& rng);
FrameCase RandomRequest(std::mt19937& rng, SweepSize size);
FrameCase RandomCase(std::mt19937& rng, SweepSize size);

#endif  // QUORVANDINE_TESTS_SUPPORT_FRAME_CASES_H
