// ScaleRect: the source indices of the fixed-point steps worked out by hand,
// the two refusals (a zero size, a negative size), that only the rectangle
// is written and only the picture is read; and every kernel set, selected
// through the CPU mask, against ScaleRectPlain (the literal loops) byte for
// byte on the shared table of cases and a random sweep (scale_cases.cpp),
// with a check that a masked instruction set never runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin/effect_api.h"
#include "render/cpu.h"
#include "render/scale_rect.h"
#include "tests/scaler/scale_cases.h"
#include "tests/support/frame_request.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference_model.h"

namespace {

// The plain loops, and ScaleRect under each CPU mask from nothing to all.
struct Scaler {
    const char* name;
    bool plain;
    uint32_t cpu;

    int32_t Run(int32_t bpp, const uint8_t* src, uint32_t srcW, uint32_t srcH, uint8_t* dst,
                int32_t dstW, int32_t dstH, uint16_t pitch) const {
        if (plain) return qv::ScaleRectPlain(bpp, src, srcW, srcH, dst, dstW, dstH, pitch);
        qv::MaskCpuFlags(cpu);
        const int32_t result = qv::ScaleRect(bpp, src, srcW, srcH, dst, dstW, dstH, pitch);
        qv::MaskCpuFlags(qv::kCpuAll);
        return result;
    }
};
const Scaler kScalers[] = {
    {"ScaleRectPlain", true, 0},
    {"ScaleRect, no CPU features", false, 0},
    {"ScaleRect, SSE2", false, qv::kCpuSse2},
    {"ScaleRect, SSSE3", false, qv::kCpuSse2 | qv::kCpuSsse3},
    {"ScaleRect, every feature", false, qv::kCpuAll},
};

std::vector<uint32_t> Range(uint32_t first, uint32_t step, uint32_t count) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < count; ++i) v.push_back(first + i * step);
    return v;
}

struct IndexCase {
    std::string name;
    int32_t bpp;
    uint32_t srcW, srcH;
    int32_t dstW, dstH;
    std::vector<uint32_t> cols;  // source column of each destination column
    std::vector<uint32_t> rows;  // source row of each destination row
    uint32_t pitch = 0;          // 0: the smallest multiple of 4 that holds both
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

// Column and row tables worked out by hand from the 8-fraction-bit steps.
std::vector<IndexCase> IndexCases() {
    std::vector<IndexCase> v;
    v.push_back({"5to3Columns", 3, 5, 1, 3, 1, {0, 1, 3}, {0}});
    v.push_back({"4to6Rows", 3, 1, 4, 1, 6, {0}, {0, 0, 1, 1, 2, 3}});
    v.push_back({"2to6Columns", 3, 2, 1, 6, 1, {0, 0, 0, 0, 1, 1}, {0}});
    v.push_back({"720to719Columns", 3, 720, 1, 719, 1, Range(0, 1, 719), {0}});
    v.push_back({"2x2to5x3", 3, 2, 2, 5, 3, {0, 0, 0, 1, 1}, {0, 0, 1}});
    v.push_back({"720x480to360x240", 3, 720, 480, 360, 240, Range(0, 2, 360), Range(0, 2, 240)});
    v.push_back({"Identity7x5", 3, 7, 5, 7, 5, Range(0, 1, 7), Range(0, 1, 5)});
    v.push_back({"OnePixel", 3, 1, 1, 1, 1, {0}, {0}});
    v.push_back({"OnePixelTo300x200", 3, 1, 1, 300, 200, std::vector<uint32_t>(300, 0),
                 std::vector<uint32_t>(200, 0)});
    // Step (3 * 256) / 1000 truncates to 0: every pixel takes column 0.
    v.push_back(
        {"3to1000ColumnsStepZero", 3, 3, 2, 1000, 3, std::vector<uint32_t>(1000, 0), {0, 0, 1}});
    // Step 65536 * 256 / 3 = 5592405: indices 0, 21845, 43690.
    v.push_back({"65536to3Columns", 1, 65536, 1, 3, 1, {0, 21845, 43690}, {0}, 16});
    v.push_back({"65536to3Rows", 1, 1, 65536, 1, 3, {0}, {0, 21845, 43690}, 4});
    // The whole 16-bit index range, in order.
    v.push_back({"65536RowsIdentity", 1, 1, 65536, 1, 65536, {0}, Range(0, 1, 65536), 4});
    v.push_back({"Shrink9x7to2x2", 3, 9, 7, 2, 2, {0, 4}, {0, 3}});
    v.push_back({"FourBytePixels", 4, 3, 2, 5, 4, {0, 0, 1, 1, 2}, {0, 0, 1, 1}});
    return v;
}

// The destination rectangle sits at row 1, pixel 2 of a sentinel-filled
// picture with a spare row below and spare pixels right of it; the source
// ends exactly at its last pixel and is read-only.
struct ScaleRig {
    uint32_t pitch;
    GuardedBuffer src;
    GuardedBuffer dst;
    std::vector<uint8_t> before;
    size_t rectOffset;

    ScaleRig(int32_t bpp, uint32_t srcW, uint32_t srcH, int32_t dstW, int32_t dstH,
             uint32_t pitchIn)
        : pitch(pitchIn ? pitchIn : PitchFor(bpp, srcW, dstW)),
          src(static_cast<size_t>(srcH - 1) * pitch + static_cast<size_t>(srcW) * bpp),
          dst(static_cast<size_t>(dstH + 2) * pitch),
          rectOffset(pitch + 2 * static_cast<size_t>(bpp)) {
        std::mt19937 rng(srcW * 31 + srcH);
        for (size_t i = 0; i < src.size(); ++i) src.data()[i] = static_cast<uint8_t>(rng() >> 24);
        for (size_t i = 0; i < dst.size(); ++i) dst.data()[i] = static_cast<uint8_t>(rng() >> 24);
        src.SetReadOnly(true);
        before.assign(dst.data(), dst.data() + dst.size());
    }

    static uint32_t PitchFor(int32_t bpp, uint32_t srcW, int32_t dstW) {
        const uint32_t need =
            std::max(srcW, static_cast<uint32_t>(dstW) + 4) * static_cast<uint32_t>(bpp);
        return (need + 3) / 4 * 4;
    }
};

class ScaleRectIndices : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ScaleRectIndices, EveryPixelFromItsSourceIndexAndNothingElseWritten) {
    const IndexCase& c = GetParam();
    ASSERT_EQ(c.cols.size(), static_cast<size_t>(c.dstW));
    ASSERT_EQ(c.rows.size(), static_cast<size_t>(c.dstH));
    for (const Scaler& s : kScalers) {
        SCOPED_TRACE(s.name);
        ScaleRig rig(c.bpp, c.srcW, c.srcH, c.dstW, c.dstH, c.pitch);
        ASSERT_LT(rig.pitch, 65536u);
        EXPECT_EQ(s.Run(c.bpp, rig.src.data(), c.srcW, c.srcH, rig.dst.data() + rig.rectOffset,
                        c.dstW, c.dstH, static_cast<uint16_t>(rig.pitch)),
                  1);
        std::vector<uint8_t> want = rig.before;
        const size_t bpp = static_cast<size_t>(c.bpp);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            for (size_t col = 0; col < c.cols.size(); ++col) {
                std::memcpy(&want[rig.rectOffset + r * rig.pitch + col * bpp],
                            rig.src.data() + c.rows[r] * rig.pitch + c.cols[col] * bpp, bpp);
            }
        }
        size_t bad = 0;
        while (bad < want.size() && want[bad] == rig.dst.data()[bad]) ++bad;
        EXPECT_EQ(bad, want.size())
            << "first wrong byte at row " << bad / rig.pitch << ", byte " << bad % rig.pitch
            << " (rectangle at row 1, byte " << rig.rectOffset - rig.pitch << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ScaleRectIndices, ::testing::ValuesIn(IndexCases()),
                         [](const ::testing::TestParamInfo<IndexCase>& i) { return i.param.name; });

// A zero size gives 0 and a negative size gives 1; neither reads the source
// (it is an inaccessible page here) nor writes the destination.
TEST(ScaleRect, ZeroOrNegativeSizeTouchesNothing) {
    struct Sizes {
        int32_t w, h, result;
    };
    const Sizes cases[] = {{0, 5, 0},       {5, 0, 0},       {0, 0, 0},     {0, -3, 0},
                           {-3, 0, 0},      {-1, 5, 1},      {5, -1, 1},    {-1, -1, 1},
                           {INT_MIN, 3, 1}, {3, INT_MIN, 1}, {-7, 65536, 1}};
    GuardedBuffer noSource(0);
    for (const Scaler& s : kScalers) {
        for (const Sizes& z : cases) {
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(z.w) + " x " +
                         std::to_string(z.h));
            GuardedBuffer dst(4096);
            std::memset(dst.data(), 0x5A, dst.size());
            EXPECT_EQ(s.Run(3, noSource.data(), 4, 4, dst.data() + 64, z.w, z.h, 16), z.result);
            for (size_t i = 0; i < dst.size(); ++i) {
                if (dst.data()[i] != 0x5A) {
                    ADD_FAILURE() << "byte " << i << " written";
                    break;
                }
            }
        }
    }
}

// The largest pitch the frames can have, 65532 (a 21844-pixel row): rows
// must land exactly that far apart.
TEST(ScaleRect, LargestPitch) {
    const uint32_t pitch = 65532;
    GuardedBuffer src(pitch + 21844 * 3);
    GuardedBuffer dst(pitch + 21844 * 3);
    for (size_t i = 0; i < src.size(); ++i) src.data()[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::memset(dst.data(), 0xEE, dst.size());
    src.SetReadOnly(true);
    EXPECT_EQ(qv::ScaleRect(3, src.data(), 21844, 2, dst.data(), 21844, 2, pitch), 1);
    for (size_t row = 0; row < 2; ++row) {
        EXPECT_EQ(std::memcmp(dst.data() + row * pitch, src.data() + row * pitch, 21844 * 3), 0)
            << "row " << row;
    }
    for (size_t i = 21844 * 3; i < pitch; ++i) {
        ASSERT_EQ(dst.data()[i], 0xEE) << "padding byte " << i << " of row 0 written";
    }
}

TEST(ScaleRectKernels, EveryKernelSetMatchesPlainOnTheTableOfCases) {
    for (size_t s = 0; s < kKernelSetCount; ++s) {
        uint32_t seed = 1;
        for (size_t i = 0; i < kScaleCaseCount; ++i) {
            EXPECT_EQ(CheckScaleCase(kScaleCases[i], kKernelSets[s], seed++), "");
        }
    }
}

TEST(ScaleRectKernels, EveryKernelSetMatchesPlainOnARandomSweep) {
    const std::vector<ScaleCase> cases = RandomScaleCases(400);
    for (size_t i = 0; i < cases.size(); ++i) {
        for (size_t s = 0; s < kKernelSetCount; ++s) {
            ASSERT_EQ(CheckScaleCase(cases[i], kKernelSets[s], static_cast<uint32_t>(i) + 1000u),
                      "");
        }
    }
}

// The row copies the renderer and the scaler's repeated rows use, under
// each CPU mask from nothing to all.
TEST(ScaleRectKernels, RowCopiesMatchMemcpyUnderEveryCpuMask) {
    for (uint32_t cpu : {0u, uint32_t{qv::kCpuSse2}, uint32_t{qv::kCpuSse2 | qv::kCpuSsse3},
                         uint32_t{qv::kCpuAll}}) {
        EXPECT_EQ(CheckRowCopies(cpu), "");
    }
}

// A destination inside the source (the renderer's in-place road) is the
// plain loops' business: the result must still be the same bytes.
TEST(ScaleRectFast, OverlappingSourceAndDestinationMatchPlain) {
    const uint16_t pitch = 3 * 64;
    const size_t size = size_t(pitch) * 48;
    std::vector<uint8_t> a(size), b;
    std::mt19937 rng(7);
    for (uint8_t& x : a) x = static_cast<uint8_t>(rng());
    b = a;
    const size_t boxStart = size_t(12) * pitch + 16 * 3;
    EXPECT_EQ(qv::ScaleRect(3, a.data(), 64, 48, a.data() + boxStart, 32, 24, pitch), 1);
    EXPECT_EQ(qv::ScaleRectPlain(3, b.data(), 64, 48, b.data() + boxStart, 32, 24, pitch), 1);
    EXPECT_EQ(a, b);
}

// Whole frames through the export (bands, box, end points; the largest
// streamed) under a mask: the counting hook of the kernels must see no
// instruction set outside it. With every feature on a CPU that has AVX2 the
// hook does see AVX2, so it is not simply silent.
TEST(ScaleRectKernels, AMaskedInstructionSetNeverRuns) {
    struct Frame {
        int32_t width, height;
        float progress;
    };
    const Frame frames[] = {{720, 480, 0.5f},   {719, 483, 0.3f},  {1920, 40, 0.9f},
                            {640, 40, 0.75f},   {300, 20, 0.0f},   {300, 20, 1.0f},
                            {2048, 1400, 0.6f}, {2048, 1400, 0.0f}};
    const uint32_t masks[] = {0, qv::kCpuSse2, qv::kCpuSse2 | qv::kCpuSsse3, qv::kCpuAll};
    std::mt19937 rng(99);
    int context = 0;
    for (uint32_t mask : masks) {
        const uint32_t allowed = qv::MaskCpuFlags(mask);
        qv::ResetCpuFlagsUsed();
        for (const Frame& fr : frames) {
            for (uint32_t dir : {EFF_DIR_GROW, EFF_DIR_SHRINK}) {
                RefRequest q{};
                q.biWidth = fr.width + 1;
                q.nLeft = 1;
                q.nWidth = fr.width;
                q.nHeight = fr.height;
                q.fProgress = fr.progress;
                q.dwFlags = dir;
                const size_t pitch = static_cast<size_t>(RefPitch(q.biWidth));
                const size_t size = size_t(fr.height) * pitch;
                std::vector<uint8_t> a(size), b(size), out(size, 0x5A);
                for (uint8_t& x : a) x = static_cast<uint8_t>(rng());
                for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
                std::vector<uint8_t> expected(out);
                ASSERT_EQ(RefRender(q, a.data(), b.data(), expected.data()), 1);
                BITMAPINFOHEADER header{};
                header.biWidth = q.biWidth;
                EffFrame f;
                FillRequestFrame(&f, q, &header, out.data(), a.data(), b.data());
                ASSERT_EQ(krDLLApplyEffect(&context, &f, nullptr), 1);
                ASSERT_EQ(out, expected) << "mask 0x" << std::hex << mask;
            }
        }
        const uint32_t used = qv::CpuFlagsUsed();
        qv::MaskCpuFlags(qv::kCpuAll);
        EXPECT_EQ(used & ~allowed, 0u)
            << "mask 0x" << std::hex << mask << ": flags used 0x" << used;
        if (mask == qv::kCpuAll && (allowed & qv::kCpuAvx2) != 0) {
            EXPECT_NE(used & qv::kCpuAvx2, 0u) << "the AVX2 kernels never noted their use";
        }
    }
}

}  // namespace
