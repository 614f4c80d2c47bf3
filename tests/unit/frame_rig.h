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
#include <ostream>
#include <vector>

#include "plugin/effect_api.h"
#include "tests/support/frame_cases.h"
#include "tests/support/frame_request.h"
#include "tests/support/reference_model.h"

struct RigResult {
    int32_t result = 0;
    int32_t expectedResult = 0;
    size_t pitch = 0;
    std::vector<uint8_t> before;    // the whole output frame before the call (sentinel)
    std::vector<uint8_t> out;       // the whole output frame after the call
    std::vector<uint8_t> expected;  // sentinel frame with the model's region written
    std::vector<uint8_t> clipA;     // clip contents (whole frames)
    std::vector<uint8_t> clipB;
};

// Renders the case through krDLLApplyEffect, with the pointers c.nulls names
// left null. `seed` picks the clip contents.
RigResult RunCase(const FrameCase& c, uint32_t seed = 1);

// Every byte of the output frame equals the model's frame and the results agree.
::testing::AssertionResult MatchesModel(const RigResult& r);

// Independent of the model: the frame ExpectedBoxFrame gives for `box`, and
// nothing outside the region changed.
::testing::AssertionResult MatchesBox(const FrameCase& c, const RigResult& r, BoxExpect box);

// Test names for the shared cases, as gtest prints a parameter.
inline void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
inline void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.request.name; }

// The output equals the sentinel frame: nothing was written.
::testing::AssertionResult Untouched(const RigResult& r);

#endif  // QUORVANDINE_TESTS_UNIT_FRAME_RIG_H
