// The decorated road's cases, shared by the native tests (recording fakes of
// KRM32 and the global-memory stand-in) and the Windows host that drives the
// real Quorvandine.krm with its imports of KRM32.dll and of global memory
// watched: what each call hands the two routines, what the routines' results
// do, and what every failure point releases.
#ifndef QUORVANDINE_TESTS_DECORATED_CASES_H
#define QUORVANDINE_TESTS_DECORATED_CASES_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "plugin/effect_api.h"
#include "tests/support/frame_request.h"

// Successful calls: the request, the merge flags it gives and how many
// 0xFF bytes the box mask holds.
struct CallCase {
    DecoratedRequest q;
    uint32_t styleFlag, maskFlag;
    size_t boxMaskOnes;  // 0xFF bytes expected in the box mask
};

const CallCase kCallCases[] = {
    // The 720 x 480 example: box rows 120..359, columns 180..539.
    {{{720, 0, 0, 720, 480, 0.5f, EFF_DIR_GROW, 0x10, 0}, 0x00112233}, 1, 0, 86400},
    // Decorated by the mask parameter alone; other style bits go through.
    {{{720, 0, 0, 720, 480, 0.5f, EFF_DIR_GROW, 0x80, 3}, 0x00FFFFFF}, 0, 1, 86400},
    {{{720, 0, 0, 720, 480, 0.5f, EFF_DIR_GROW, 0x70, 3}, 0}, 1, 1, 86400},
    // Region off the frame's origin: merge gets lpOutBits + 4350.
    {{{720, 10, 2, 300, 200, 0.25f, EFF_DIR_SHRINK, 0xFFFFFF20u, 0}, 0x80FF00FFu},
     1,
     0,
     (300 - 2 * 37) * (200 - 2 * 25)},
    // Odd sizes, a pitch with padding, the whole style word.
    {{{721, 5, 3, 33, 17, 0.3f, EFF_DIR_GROW, 0x8F | 0x40, 0xFFFFFFFFu}, 0x12345678}, 1, 1, 9 * 5},
    // A box without rows: the mask stays zero, both routines still run.
    {{{720, 0, 0, 720, 480, 0.001f, EFF_DIR_GROW, 0x20, 0}, 0}, 1, 0, 0},
    // Narrow region in a wide frame: composed rows are a whole pitch long.
    {{{100, 90, 0, 7, 9, 0.5f, EFF_DIR_GROW, 0, 9}, 0}, 0, 1, 3 * 5},
};

// What the routines return, and what the call then returns, on one request.
const DecoratedRequest kResultRequest = {{64, 4, 1, 40, 30, 0.5f, EFF_DIR_GROW, 0x10, 2},
                                         0x00FF0000};
struct ResultCase {
    int32_t maskResult, mergeResult;
    int32_t expected;
    bool mergeCalled;
};

const ResultCase kResultCases[] = {
    {0, 0, 1, true},        {0, -5, 1, true},   {7, 1, 1, true},
    {INT_MAX, -1, 1, true}, {-1, 0, -1, false}, {INT_MIN, 0, -1, false},
};

// The trace of global-memory calls of a call: steps A/L/U/F for alloc, lock,
// unlock, free, each followed by the block (1 box mask, 2 derived mask, 3
// composed); a lower-case letter is a call that fails.
constexpr const char* kSuccessTrace = "A1 L1 A2 L2 A3 L3 U3 F3 U2 F2 U1 F1";

// Every failure point: which allocation or lock fails (k-th from the call's
// start, 0 none), what the mask routine returns, the trace, and whether the
// mask routine runs. The merge routine never does.
struct FailureCase {
    const char* name;
    int failAllocAt, failLockAt;
    int32_t maskResult;
    const char* trace;
    bool maskCalled;
};

const DecoratedRequest kFailureRequest = {{37, 3, 2, 30, 20, 0.5f, EFF_DIR_GROW, 0x10, 0},
                                          0x00FFFFFF};

const FailureCase kFailureCases[] = {
    {"box mask alloc", 1, 0, 0, "a1", false},
    {"box mask lock", 0, 1, 0, "A1 l1 F1", false},
    {"derived mask alloc", 2, 0, 0, "A1 L1 a2 U1 F1", false},
    {"derived mask lock", 0, 2, 0, "A1 L1 A2 l2 F2 U1 F1", false},
    {"composed alloc", 3, 0, 0, "A1 L1 A2 L2 a3 U2 F2 U1 F1", false},
    {"composed lock", 0, 3, 0, "A1 L1 A2 L2 A3 l3 F3 U2 F2 U1 F1", false},
    {"mask routine", 0, 0, -1, "A1 L1 A2 L2 A3 L3 U3 F3 U2 F2 U1 F1", true},
};

// An empty region still asks for decoration: its zero-byte box mask gets a
// handle that cannot be locked, and the call fails holding nothing.
const DecoratedRequest kEmptyRegionRequests[] = {
    {{10, 0, 0, 0, 10, 0.5f, EFF_DIR_GROW, 0x10, 0}, 0},
    {{10, 2, 3, 5, 0, 0.5f, EFF_DIR_SHRINK, 0, 1}, 0},
};
const FailureCase kEmptyRegionFailure = {"empty region", 0, 0, 0, "A1 l1 F1", false};

#endif  // QUORVANDINE_TESTS_DECORATED_CASES_H
