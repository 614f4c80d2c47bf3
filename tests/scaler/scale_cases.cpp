#include "tests/scaler/scale_cases.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "render/cpu.h"
#include "render/row_copy.h"
#include "render/scale_rect.h"
#include "render/scale_rect_kernels.h"
#include "tests/support/guarded_buffer.h"

const ScaleCase kScaleCases[] = {
    {"1x1 into 1x1", 3, 1, 1, 1, 1, 0, 0},
    {"1x1 into 7x5", 3, 1, 1, 7, 5, 1, 1},
    {"identity 720x4", 3, 720, 4, 720, 4, 0, 0},
    {"identity odd width", 3, 719, 3, 719, 3, 1, 5},
    // Row copies with the destination misaligned to the source: the wide
    // copy's 64-byte steps, its overlapping last 32 bytes, rows below 32 bytes.
    {"identity 22 px, skewed", 3, 22, 3, 22, 3, 0, 2},
    {"identity 11 px, skewed", 3, 11, 3, 11, 3, 0, 1},
    {"identity 7 px, skewed", 3, 7, 2, 7, 2, 0, 3},
    {"identity 1280 px, skewed", 3, 1280, 3, 1280, 3, 0, 7},
    {"720 -> 719", 3, 720, 5, 719, 5, 0, 3},
    {"5 -> 3 columns", 3, 5, 3, 3, 3, 1, 0},
    {"4 -> 6 rows", 3, 3, 4, 3, 6, 0, 0},
    {"2 -> 6 columns", 3, 2, 2, 6, 2, 0, 0},
    {"2x2 into 5x3", 3, 2, 2, 5, 3, 0, 2},
    {"720x480 into 360x240", 3, 720, 480, 360, 240, 0, 0},
    {"shrink 0.9", 3, 1920, 3, 1728, 3, 0, 1},
    {"shrink 4x", 3, 1920, 8, 480, 2, 0, 1},
    {"shrink 4.5x", 3, 1917, 9, 426, 2, 2, 7},
    {"shrink 10x", 3, 1920, 20, 192, 2, 0, 0},
    {"shrink 21844 -> 7", 3, 21844, 2, 7, 2, 0, 0},
    {"shrink to one pixel", 3, 800, 600, 1, 1, 0, 0},
    {"shrink to one column", 3, 800, 20, 1, 20, 0, 0},
    {"enlarge 3 -> 21000", 3, 3, 2, 21000, 2, 0, 1},
    {"enlarge 2 rows -> 5000", 3, 5, 2, 5, 5000, 0, 0},
    {"enlarge 7 -> 8 (step 224)", 3, 7, 3, 8, 3, 0, 0},
    {"enlarge 255 -> 256", 3, 255, 2, 256, 2, 0, 0},
    {"257 -> 256", 3, 257, 2, 256, 2, 0, 0},
    {"513 -> 512 across blocks", 3, 513, 2, 512, 2, 3, 1},
    {"1000 -> 999", 3, 1000, 2, 999, 2, 0, 0},
    {"1001 -> 333", 3, 1001, 3, 333, 3, 0, 2},
    // Steps in (256, 512]: the window kernels, with the row ends where the
    // last 32-byte window or the last chunk store only just fits.
    {"shrink 2x (step 512)", 3, 1920, 4, 960, 2, 0, 1},
    {"shrink 2x odd source", 3, 1921, 3, 960, 3, 1, 3},
    {"step 512, 11 -> 5", 3, 11, 2, 5, 2, 0, 0},
    {"step 512, 22 -> 11", 3, 22, 2, 11, 2, 0, 0},
    {"step 341 (0.75)", 3, 1920, 3, 1440, 3, 0, 2},
    {"step 284 (0.9)", 3, 1920, 3, 1728, 3, 2, 0},
    {"step 257", 3, 1285, 2, 1280, 2, 0, 5},
    {"step 511", 3, 1021, 2, 511, 2, 0, 1},
    {"window just over 32 bytes (step 513)", 3, 1026, 2, 512, 2, 0, 0},
    {"one chunk wide", 3, 12, 2, 6, 2, 0, 0},
    {"widths 16 -> 11 chunk tail", 3, 16, 3, 11, 3, 0, 0},
    {"4k shrink 2x", 3, 3840, 2, 1920, 2, 0, 0},
    // Several rows per pass (up to four), with a short last pass.
    {"shrink 4x, 7 rows", 3, 1920, 28, 480, 7, 0, 1},
    {"step 341, 9 rows", 3, 1920, 12, 1440, 9, 1, 2},
    {"step 512, 6 rows", 3, 1000, 12, 500, 6, 0, 0},
    {"rows repeat within a pass", 3, 1000, 3, 700, 10, 0, 1},
    // Pitches that are multiples of 32: the streaming variant shifts its
    // chunks to the destination's alignment (every lead gives another shift)
    // and leaves the bytes before them to the portable copy.
    {"stream step 284, lead 1", 3, 1920, 6, 1728, 5, 0, 1},
    {"stream step 284, lead 31", 3, 1920, 6, 1728, 5, 0, 31},
    {"stream step 341, lead 18", 3, 1920, 12, 1440, 9, 0, 18},
    // Rows a multiple of 64 bytes apart: the chunks start on a cache line,
    // up to 63 bytes into the row (one of two leads 32 apart puts them past 32).
    {"stream 64-byte rows, step 284, lead 16", 3, 1920, 9, 1728, 9, 0, 16},
    {"stream 64-byte rows, step 284, lead 48", 3, 1920, 9, 1728, 9, 0, 48},
    {"stream step 512, lead 13", 3, 3840, 10, 1920, 5, 0, 13},
    {"stream step 512 odd source", 3, 1921, 4, 960, 3, 5, 7},
    {"stream narrow row, shift near 31", 3, 32, 4, 17, 3, 0, 5},
    {"stream row just too short for a shifted chunk", 3, 32, 2, 16, 2, 0, 9},
    {"stream step 2048 (shuffle kernel)", 3, 1024, 4, 128, 2, 0, 3},
    {"tall source 65536 rows", 1, 3, 65536, 2, 5, 1, 0},
    {"bpp 1 odd", 1, 37, 5, 23, 4, 0, 1},
    {"bpp 1 enlarge", 1, 5, 3, 301, 7, 0, 1},
    {"bpp 2", 2, 301, 4, 97, 5, 1, 1},
    {"bpp 4", 4, 301, 4, 199, 5, 0, 2},
    {"bpp 4 identity", 4, 64, 3, 64, 3, 0, 0},
    // 4-byte pixels: 64-byte windows up to step 548, gathers beyond; rows
    // where the last window or store only just fits, several rows a pass.
    {"bpp 4 shrink 2x (step 512)", 4, 1920, 4, 960, 2, 0, 1},
    {"bpp 4 step 341, 9 rows", 4, 1920, 12, 1440, 9, 0, 3},
    {"bpp 4 step 284", 4, 1920, 3, 1728, 3, 4, 0},
    {"bpp 4 step 257", 4, 1285, 2, 1280, 2, 0, 0},
    {"bpp 4 step 548, widest windows", 4, 1096, 3, 512, 3, 0, 0},
    {"bpp 4 step 549 (gather)", 4, 1098, 3, 512, 3, 0, 2},
    {"bpp 4 shrink 4x (gather)", 4, 1920, 8, 480, 5, 0, 1},
    {"bpp 4 shrink 1000x", 4, 16000, 2, 16, 2, 0, 0},
    {"bpp 4 window ends at the row's end", 4, 23, 2, 8, 2, 0, 0},
    {"bpp 4 one group", 4, 16, 2, 8, 2, 0, 0},
    {"bpp 4 below a group", 4, 14, 2, 7, 2, 0, 0},
    {"bpp 4 16383 -> 16000", 4, 16383, 2, 16000, 2, 0, 0},
    {"bpp 5", 5, 41, 3, 17, 4, 0, 3},
    {"bpp 7 enlarge", 7, 3, 2, 10, 3, 0, 0},
    {"tiny widths 2", 3, 3, 3, 2, 2, 0, 0},
    {"widths below a group", 3, 11, 3, 7, 3, 0, 0},
    {"exactly one group fits", 3, 6, 2, 6, 2, 0, 0},
    {"zero width", 3, 4, 4, 0, 3, 0, 0},
    {"zero height", 3, 4, 4, 3, 0, 0, 0},
    {"negative width", 3, 4, 4, -3, 3, 0, 0},
    {"negative height", 3, 4, 4, 3, -2, 0, 0},
    {"both negative", 3, 4, 4, -1, -1, 0, 0},
};
const size_t kScaleCaseCount = sizeof kScaleCases / sizeof kScaleCases[0];

// Every kernel set from none to all: the portable kernels alone; SSE2 (the
// streaming stores, portable kernels); SSSE3 and AVX2, each with the shuffle
// and gather kernels alone (no windows), with the window kernels, and
// through the streaming entry (non-temporal stores, chunks shifted to the
// destination's alignment where the pitch is a multiple of 32). A set names
// features the CPU may lack: they are then simply absent.
const KernelSet kKernelSets[] = {
    {"nothing", 0, qv::kScaleAllVariants, false},
    {"nothing, streaming entry", 0, qv::kScaleAllVariants, true},
    {"SSE2, streaming entry", qv::kCpuSse2, qv::kScaleAllVariants, true},
    {"SSSE3 shuffles", qv::kCpuSse2 | qv::kCpuSsse3, 0, false},
    {"SSSE3 windows", qv::kCpuSse2 | qv::kCpuSsse3, qv::kScaleWindows, false},
    {"SSSE3, streaming entry", qv::kCpuSse2 | qv::kCpuSsse3, qv::kScaleAllVariants, true},
    {"AVX2 shuffles and gathers", qv::kCpuAll, 0, false},
    {"AVX2 windows", qv::kCpuAll, qv::kScaleWindows, false},
    {"AVX2, streaming entry", qv::kCpuAll, qv::kScaleAllVariants, true},
};
const size_t kKernelSetCount = sizeof kKernelSets / sizeof kKernelSets[0];

std::vector<ScaleCase> RandomScaleCases(size_t count) {
    std::mt19937 rng(20261231);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    std::vector<ScaleCase> cases;
    for (size_t i = 0; i < count; ++i) {
        ScaleCase k{"random", 3, 0, 0, 0, 0, 0, 0};
        const uint32_t kind = pick(0, 9);
        k.bpp = kind == 4 || kind == 5 ? 4 : kind < 7 ? 3 : static_cast<int32_t>(pick(1, 4));
        k.srcWidth = pick(1, 800);
        k.srcHeight = pick(1, 64);
        // Mostly shrinks, as the transition asks for, with enlargements too.
        k.dstWidth = static_cast<int32_t>(kind < 6 ? pick(1, k.srcWidth) : pick(1, 800));
        k.dstHeight = static_cast<int32_t>(kind < 6 ? pick(1, k.srcHeight) : pick(1, 64));
        k.pitchSlack = pick(0, 5);
        k.dstLead = pick(0, 40);
        if (i % 2 == 0) {
            // A pitch that is a multiple of 32 (or of 64, a whole cache line):
            // the streaming variant's road.
            const uint32_t line = i % 4 == 0 ? 64u : 32u;
            const uint32_t widest = std::max<uint32_t>(k.srcWidth, uint32_t(k.dstWidth));
            const uint32_t row = widest * uint32_t(k.bpp);
            k.pitchSlack = (line - row % line) % line;
        }
        cases.push_back(k);
    }
    return cases;
}

namespace {

void Fill(uint8_t* p, size_t n, std::mt19937& rng) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

// One whole call through the prepared interface with streaming stores, as a
// streamed frame's box is written; ScaleRect's result.
int32_t ScaleStreamed(int32_t bpp, const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight,
                      uint8_t* dst, int32_t dstWidth, int32_t dstHeight, uint16_t pitch) {
    if (dstWidth == 0 || dstHeight == 0) return 0;
    alignas(qv::kScaleWindowAlign) qv::ScaleSetup setup;
    qv::ScaleRectPrepare(1, bpp, src, srcWidth, srcHeight, dst, dstWidth, dstHeight, pitch, &setup);
    qv::ScaleRectRows(&setup, 0, dstHeight);
    return 1;
}

std::string Describe(const ScaleCase& k, const KernelSet& set) {
    std::ostringstream s;
    s << k.name << ": bpp " << k.bpp << ", " << k.srcWidth << "x" << k.srcHeight << " -> "
      << k.dstWidth << "x" << k.dstHeight << ", slack " << k.pitchSlack << ", lead " << k.dstLead
      << ", kernels " << set.name << ": ";
    return s.str();
}

}  // namespace

std::string CheckScaleCase(const ScaleCase& k, const KernelSet& set, uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t bpp = static_cast<size_t>(k.bpp);
    const size_t widest = std::max<size_t>(k.srcWidth, k.dstWidth > 0 ? size_t(k.dstWidth) : 0);
    const size_t pitch = widest * bpp + k.pitchSlack;
    if (pitch >= 65536u) return Describe(k, set) + "pitch too large for the scaler";

    const size_t srcSize = (k.srcHeight - 1) * pitch + k.srcWidth * bpp;
    GuardedBuffer src(srcSize);
    Fill(src.data(), srcSize, rng);
    const std::vector<uint8_t> srcCopy(src.data(), src.data() + srcSize);
    src.SetReadOnly(true);

    const size_t rows = k.dstHeight > 0 ? size_t(k.dstHeight) : 1;
    const size_t cols = k.dstWidth > 0 ? size_t(k.dstWidth) : 1;
    const size_t dstSize = k.dstLead + (rows - 1) * pitch + cols * bpp;
    GuardedBuffer dst(dstSize);
    Fill(dst.data(), dstSize, rng);
    std::vector<uint8_t> expected(dst.data(), dst.data() + dstSize);

    const uint16_t p16 = static_cast<uint16_t>(pitch);
    const int32_t want =
        qv::ScaleRectPlain(k.bpp, srcCopy.data(), k.srcWidth, k.srcHeight,
                           expected.data() + k.dstLead, k.dstWidth, k.dstHeight, p16);
    const uint32_t allowed = qv::MaskCpuFlags(set.cpu);
    qv::ResetCpuFlagsUsed();
    uint8_t* rect = dst.data() + k.dstLead;
    int32_t got;
    if (set.streaming) {
        got = ScaleStreamed(k.bpp, src.data(), k.srcWidth, k.srcHeight, rect, k.dstWidth,
                            k.dstHeight, p16);
        if (qv::StreamHaveStores(allowed)) qv::StreamFence();
    } else {
        got = qv::ScaleRectWith(set.variants, k.bpp, src.data(), k.srcWidth, k.srcHeight, rect,
                                k.dstWidth, k.dstHeight, p16);
    }
    const uint32_t used = qv::CpuFlagsUsed();
    qv::MaskCpuFlags(qv::kCpuAll);

    std::ostringstream fault;
    if (got != want) fault << "result " << got << ", the plain loops " << want << "; ";
    if ((used & ~allowed) != 0) {
        fault << "kernels of masked instruction sets ran (flags 0x" << std::hex << used
              << ", allowed 0x" << allowed << std::dec << "); ";
    }
    for (size_t i = 0; i < dstSize; ++i) {
        if (dst.data()[i] != expected[i]) {
            const size_t at = i - std::min<size_t>(i, k.dstLead);
            fault << "first differing byte " << i << " (row " << at / pitch << ", byte "
                  << at % pitch << " of the row)";
            break;
        }
    }
    const std::string text = fault.str();
    return text.empty() ? text : Describe(k, set) + text;
}

std::string CheckRowCopies(uint32_t cpu) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 64; ++n) lengths.push_back(n);
    for (size_t base : {128u, 1000u, 11500u}) {
        for (size_t r = 0; r < 32; ++r) lengths.push_back(base + r);
    }
    std::mt19937 rng(31);
    const uint32_t allowed = qv::MaskCpuFlags(cpu);
    qv::ResetCpuFlagsUsed();
    std::ostringstream fault;
    for (size_t n : lengths) {
        GuardedBuffer src(n);
        Fill(src.data(), n, rng);
        src.SetReadOnly(true);
        for (int streamed = 0; streamed < 2 && fault.tellp() == 0; ++streamed) {
            for (size_t dstLead = 0; dstLead < 32; ++dstLead) {
                std::vector<uint8_t> buffer(n + 96);
                Fill(buffer.data(), buffer.size(), rng);
                const uintptr_t base = reinterpret_cast<uintptr_t>(buffer.data());
                const size_t at = size_t((32 - base % 32) % 32) + dstLead;
                std::vector<uint8_t> want(buffer);
                std::memcpy(want.data() + at, src.data(), n);
                if (streamed) {
                    qv::StreamCopy(buffer.data() + at, src.data(), n, qv::CpuFlags());
                    qv::StreamFence();
                } else {
                    qv::CopyRow(buffer.data() + at, src.data(), n, qv::CpuFlags());
                }
                if (buffer != want) {
                    fault << (streamed ? "StreamCopy" : "CopyRow") << " of " << n
                          << " bytes, source " << reinterpret_cast<uintptr_t>(src.data()) % 32
                          << " and destination " << dstLead << " past 32: wrong bytes; ";
                    break;
                }
            }
        }
        if (fault.tellp() != 0) break;
    }
    const uint32_t used = qv::CpuFlagsUsed();
    qv::MaskCpuFlags(qv::kCpuAll);
    if ((used & ~allowed) != 0) {
        fault << "copies of masked instruction sets ran (flags 0x" << std::hex << used
              << ", allowed 0x" << allowed << ")";
    }
    if (fault.tellp() == 0) return "";
    std::ostringstream text;
    text << "row copies under CPU mask 0x" << std::hex << cpu << ": " << fault.str();
    return text.str();
}
