// In-place frames: the output buffer is the very memory of clip A or clip B,
// or shares part of it (shifted by a row or a few bytes). Each case renders
// the same request twice, once on separate buffers and once in place, and the
// in-place buffer must then hold exactly the separate output's region, with
// every byte outside the output region as it was. Shared by the native test
// and the Windows host that drives the real Quorvandine.krm.
#ifndef QUORVANDINE_TESTS_INPLACE_CASES_H
#define QUORVANDINE_TESTS_INPLACE_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/effect_api.h"

typedef int32_t(KRAPI* ApplyEffectFn)(void* lpContext, const EffFrame* lpFrame, void* lpHostData);

struct InplaceGeometry {
    int32_t biWidth, rows;                 // frame width and rows in each frame
    int32_t nLeft, nTop, nWidth, nHeight;  // the region
};

// Which clips are the shared memory; OUT_ON_AB: both clips are one frame.
enum InplaceAlias { OUT_ON_A, OUT_ON_B, OUT_ON_AB };

struct InplaceCase {
    InplaceGeometry g;
    InplaceAlias alias;
    int32_t shift;  // lpOutBits = the aliased clip + shift bytes
    uint32_t dwFlags;
    uint32_t progressBits;  // fProgress as its bit pattern
    uint32_t dwStyle;
    uint32_t dwMaskParam;
};

// Every combination: both clips, identical and shifted outputs, both
// directions, progress 0, 0.3, 0.5, just below 1 and 1, decorated or not;
// and the one-band cases.
std::vector<InplaceCase> InplaceCases();

// The output a row onto the outer clip, with a box that leaves side strips
// and no top band, or top and bottom bands and no side strips.
std::vector<InplaceCase> OneBandCases();

// Frames that must copy a clip into scratch memory before rendering: the
// output is the inner clip itself, or shares memory with a clip shifted.
std::vector<InplaceCase> StagingCases();

std::string DescribeInplaceCase(const InplaceCase& c);

// Renders `c` both ways through `apply`. Returns "" when the in-place result
// equals the separate one (both results 1), else what differed.
std::string RunInplaceCase(ApplyEffectFn apply, const InplaceCase& c);

// The in-place call alone, for failure tests: renders `c` in place and
// reports whether the shared buffer is byte for byte unchanged.
int32_t RunInplaceOnly(ApplyEffectFn apply, const InplaceCase& c, bool* bufferUnchanged);

#endif  // QUORVANDINE_TESTS_INPLACE_CASES_H
