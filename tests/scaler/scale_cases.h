// The scaler's cases, shared by the native tests and the Windows host: a
// table of sizes that reach every kernel and row end, a seeded random sweep,
// and the kernel sets (CPU masks and kernel variants) each case runs under.
// Every run is compared byte for byte with ScaleRectPlain on twin buffers.
#ifndef QUORVANDINE_TESTS_SCALER_SCALE_CASES_H
#define QUORVANDINE_TESTS_SCALER_SCALE_CASES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScaleCase {
    const char* name;
    int32_t bpp;
    uint32_t srcWidth, srcHeight;
    int32_t dstWidth, dstHeight;
    uint32_t pitchSlack;  // pitch beyond the widest row
    uint32_t dstLead;     // bytes before the rectangle in the destination buffer
};

// One kernel set: the CPU flags left after MaskCpuFlags, the kernel
// variants allowed, and whether the streaming entry is called.
struct KernelSet {
    const char* name;
    uint32_t cpu;
    uint32_t variants;
    bool streaming;
};

extern const ScaleCase kScaleCases[];
extern const size_t kScaleCaseCount;
extern const KernelSet kKernelSets[];
extern const size_t kKernelSetCount;

// The random sweep: case i of a fixed seed.
std::vector<ScaleCase> RandomScaleCases(size_t count);

// Runs case k under kernel set `set` (the mask restored afterwards) against
// the plain loops on the same input: sources read-only and ending at their
// last pixel byte, destinations ending at the rectangle's last byte,
// sentinels around the rectangle. Also fails when a kernel of an
// instruction set outside set.cpu ran. Returns "" or what went wrong.
std::string CheckScaleCase(const ScaleCase& k, const KernelSet& set, uint32_t seed);

// Both row copies (CopyRow and StreamCopy) under the CPU mask `cpu`
// against the plain bytes: every length up to 64 and 32 lengths in a row at
// three sizes, from a source that ends at a guard page (so it takes every
// alignment within 32 bytes), to a destination at every alignment within 32
// bytes with sentinels around it. Also fails when a copy of an instruction
// set outside `cpu` ran. Returns "" or the first thing that went wrong.
std::string CheckRowCopies(uint32_t cpu);

#endif  // QUORVANDINE_TESTS_SCALER_SCALE_CASES_H
