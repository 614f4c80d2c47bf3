// The checks of a decorated call, shared by the native tests (recording
// fakes of KRM32 and the global-memory stand-in) and the Windows host (the
// real Quorvandine.krm with its imports of both watched). Each road records
// the global-memory calls and the two routines' calls its own way and hands
// them here; a check gives back what is wrong, one line each, and nothing
// when the call was right.
#ifndef QUORVANDINE_TESTS_DECORATED_CHECKS_H
#define QUORVANDINE_TESTS_DECORATED_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/decorated/decorated_cases.h"
#include "tests/decorated/decorated_fixture.h"
#include "tests/support/recording_krm32.h"

// One global-memory call as the host saw it.
struct MemoryCall {
    char op;              // 'a' GlobalAlloc, 'l' GlobalLock, 'u' GlobalUnlock, 'f' GlobalFree
    bool ok;              // the call succeeded
    const void* handle;   // the handle it gave (alloc) or was given
    size_t size;          // bytes asked for (alloc only)
    uint32_t flags;       // flags given (alloc only)
    const void* address;  // the address a successful lock gave
};

// The calls against a trace (see kFailureCases): each step's call, its
// success, the flags and size of each block (box and derived masks
// `maskBytes`, the composed frame `composedBytes`) and the same handle from
// a block's allocation to its release. Empty when they match.
std::vector<std::string> TraceMismatches(const char* trace, const std::vector<MemoryCall>& calls,
                                         size_t maskBytes, size_t composedBytes);

// A successful call of `c` made with `hostData`: the three blocks taken and
// released in order, both routines called once each, mask first, with every
// argument, the box mask, the composed frame and its zero padding as they
// must be, the derived mask as the mask routine left it (the recorder wrote
// its pattern), and the output untouched outside the region.
std::vector<std::string> CallMismatches(const CallCase& c, DecoratedFrames& frames, void* hostData,
                                        int32_t result, const std::vector<MemoryCall>& memory,
                                        const Krm32Recorder& krm);

// The routines' results of `c` on kResultRequest: the call's result, merge
// called only when the mask routine succeeded, every block released, and the
// output untouched when merge never ran.
std::vector<std::string> ResultMismatches(const ResultCase& c, const DecoratedFrames& frames,
                                          int32_t result, const std::vector<MemoryCall>& memory,
                                          const Krm32Recorder& krm);

// Failure point `c` on kFailureRequest: -1, exactly the trace, the mask
// routine only where the case says, never merge, the output untouched.
std::vector<std::string> FailureMismatches(const FailureCase& c, const DecoratedFrames& frames,
                                           int32_t result, const std::vector<MemoryCall>& memory,
                                           const Krm32Recorder& krm);

#endif  // QUORVANDINE_TESTS_DECORATED_CHECKS_H
