// A host in miniature for the native tests: builds one request the way a
// careful host would, with every buffer placed so that a stray access faults
// or shows:
//   - clip A and clip B read-only, each ending exactly at the last byte the
//     region needs, with an inaccessible page after it;
//   - the header read-only and ending right after biWidth;
//   - the EffFrame record read-only and ending right after nHeight;
//   - the output frame (one spare row below the region) pre-filled with a
//     sentinel, so every byte outside the region, row padding included, can
//     be checked unchanged afterwards.
// The expected frame comes from the literal reference model.
#ifndef QUORVANDINE_TESTS_UNIT_FRAME_RIG_H
#define QUORVANDINE_TESTS_UNIT_FRAME_RIG_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugin/effect_api.h"
#include "tests/support/frame_request.h"
#include "tests/support/reference_model.h"

// The request and which pointers the host leaves null.
using RigNulls = FrameNulls;

struct RigResult {
    int32_t result = 0;
    int32_t expectedResult = 0;
    size_t pitch = 0;
    std::vector<uint8_t> before;     // the whole output frame before the call (sentinel)
    std::vector<uint8_t> out;        // the whole output frame after the call
    std::vector<uint8_t> expected;   // sentinel frame with the model's region written
    std::vector<uint8_t> clipA;      // clip contents (whole frames)
    std::vector<uint8_t> clipB;
};

// Renders the case through krDLLApplyEffect. `seed` picks the clip contents.
RigResult RunCase(const FrameCase& c, uint32_t seed = 1, const RigNulls& nulls = RigNulls());

// Every byte of the output frame equals the model's frame and the results agree.
::testing::AssertionResult MatchesModel(const RigResult& r);

// Independent of the model: every region pixel inside `box` is inner-clip
// pixel ((x - left) * colStep / 256, (y - top) * rowStep / 256), every other
// region pixel the outer clip's pixel at the same place, and nothing outside
// the region changed.
struct BoxExpect {
    int32_t left, right, top, bottom;
    bool growRoles;   // true: outer clip A, inner clip B; false: the other way
};
::testing::AssertionResult MatchesBox(const FrameCase& c, const RigResult& r, BoxExpect box);

// The output equals the sentinel frame: nothing was written.
::testing::AssertionResult Untouched(const RigResult& r);

#endif  // QUORVANDINE_TESTS_UNIT_FRAME_RIG_H
