// Our stand-in KRM32 library: the ring it derives for each style, the exact
// colour blend, its refusals, and whole decorated frames behind the plug-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostlib/krm32_standin.h"
#include "platform/global_memory.h"
#include "plugin/effect_api.h"
#include "tests/decorated/decorated_fixture.h"
#include "tests/decorated/standin_cases.h"
#include "tests/decorated/standin_model.h"
#include "tests/support/guarded_buffer.h"

namespace {

// A small box mask: 0xFF over the listed rectangles.
struct Rect {
    // Edges are half-open and stored as left, right, top, bottom: {6, 14, 5, 11} covers columns 6
    // to 13 and rows 5 to 10. The tables below initialise it by position, so the field order
    // matters.
    int32_t left, right, top, bottom;
};

// Starts from zeros and stores w bytes to a row with no padding. Overlapping rectangles just write
// 0xFF twice, and an empty list gives an all-zero mask. Nothing is clipped, so a rectangle that
// leaves the w by h area would write outside its row or past the vector.
std::vector<uint8_t> MaskOf(int32_t w, int32_t h, std::vector<Rect> rects) {
    std::vector<uint8_t> m(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (const Rect& r : rects) {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                m[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = 0xFF;
            }
        }
    }
    return m;
}

// Inputs of one krBuildMask call. The box is a list of rectangles so that split and irregular
// shapes can be tested, which a single set of edges could not describe.
struct RingCase {
    const char* name;
    int32_t w, h;
    std::vector<Rect> box;
    uint32_t maskParam, style;
};

// Expected masks are not stored here; they come from ModelDerivedMask. Styles combine the bits
// 0x10, 0x20 and 0x40, and 0xFFFFFF8F has none of the three set, so it must behave like style 0.
// On a 30x20 mask a ring of 254 reaches past all four edges, so those cases also exercise the cut
// at the border.
const RingCase kRingCases[] = {
    {"hard", 20, 16, {{6, 14, 5, 11}}, 2, 0x10},
    {"soft", 20, 16, {{6, 14, 5, 11}}, 3, 0x20},
    {"shadow", 20, 16, {{6, 14, 5, 11}}, 3, 0x40},
    {"all three", 20, 16, {{6, 14, 5, 11}}, 3, 0x70},
    {"hard and shadow", 24, 20, {{4, 12, 3, 9}}, 2, 0x50},
    {"soft and shadow", 24, 20, {{4, 12, 3, 9}}, 5, 0x60},
    {"no style bit: hard", 20, 16, {{6, 14, 5, 11}}, 2, 0x00},
    {"other bits only: hard", 20, 16, {{6, 14, 5, 11}}, 1, 0xFFFFFF8Fu},
    {"mask 0: default ring 4", 20, 16, {{6, 14, 5, 11}}, 0, 0x20},
    {"ring capped at 254", 30, 20, {{10, 12, 8, 9}}, 100000, 0x20},
    {"ring 254", 30, 20, {{10, 12, 8, 9}}, 254, 0x30},
    {"box at the edges", 17, 13, {{0, 5, 0, 4}, {12, 17, 9, 13}}, 3, 0x70},
    {"whole region is the box", 9, 7, {{0, 9, 0, 7}}, 2, 0x70},
    {"single pixel", 15, 15, {{7, 8, 7, 8}}, 6, 0x20},
    {"irregular shape", 26, 22, {{3, 7, 3, 18}, {3, 20, 14, 18}, {15, 18, 2, 5}}, 4, 0x70},
    {"no box", 12, 9, {}, 3, 0x70},
    {"one row", 31, 1, {{10, 20, 0, 1}}, 4, 0x70},
    {"one column", 1, 29, {{0, 1, 12, 15}}, 4, 0x30},
};

TEST(Krm32StandinMask, RingMatchesTheDocumentedGeometry) {
    for (const RingCase& c : kRingCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> box = MaskOf(c.w, c.h, c.box);
        const std::vector<uint8_t> expected = ModelDerivedMask(box, c.w, c.h, c.maskParam, c.style);
        // Arrives full of garbage: every byte must be written.
        std::vector<uint8_t> derived(box.size(), 0x77);
        ASSERT_EQ(krBuildMask(box.data(), derived.data(), c.w, c.h, c.maskParam, c.style, nullptr),
                  0);
        for (int32_t y = 0; y < c.h; ++y) {
            for (int32_t x = 0; x < c.w; ++x) {
                const size_t i =
                    static_cast<size_t>(y) * static_cast<size_t>(c.w) + static_cast<size_t>(x);
                // A mismatch ends the whole test here, so later cases do not run; the trace names
                // the case and the message gives the pixel.
                ASSERT_EQ(derived[i], expected[i]) << "pixel " << x << "," << y;
            }
        }
    }
}

// A few hand-worked weights, so the model itself is pinned down.
TEST(Krm32StandinMask, HandWorkedWeights) {
    // The box fills columns 6 to 13 and rows 5 to 10, and the distances in the checks below are
    // counted from those edge pixels.
    const std::vector<uint8_t> box = MaskOf(20, 16, {{6, 14, 5, 11}});
    std::vector<uint8_t> d(box.size());
    // Captures d by reference, so after a further krBuildMask call the same lambda reads the new
    // mask. The factor 20 is the mask width and must follow the size passed to MaskOf.
    auto at = [&](int32_t x, int32_t y) {
        return d[static_cast<size_t>(y) * 20 + static_cast<size_t>(x)];
    };

    // Soft weights fall in equal steps, 255 * (ring + 1 - distance) / ring. With ring 3 that gives
    // 255, 170 and 85 for distances 1, 2 and 3.
    ASSERT_EQ(krBuildMask(box.data(), d.data(), 20, 16, 3, 0x20, nullptr), 0);
    EXPECT_EQ(at(5, 7), 255);  // next to the left edge
    EXPECT_EQ(at(4, 7), 170);  // 255 * 2 / 3
    // Distance is the larger of the two axis offsets: (3, 4) is 3 columns and 1 row from the box
    // corner (6, 5), so it counts as 3. A straight-line distance of about 3.16 would put it
    // outside the ring.
    EXPECT_EQ(at(3, 4), 85);   // corner, distance 3
    EXPECT_EQ(at(2, 7), 0);    // beyond the ring
    EXPECT_EQ(at(8, 8), 0);    // inside the box

    // The shadow is the box moved right and down by the ring width, here to columns 9 to 16 and
    // rows 8 to 13, with a flat weight of 128 wherever the box itself does not lie.
    ASSERT_EQ(krBuildMask(box.data(), d.data(), 20, 16, 3, 0x40, nullptr), 0);
    EXPECT_EQ(at(16, 13), 128);  // (13, 10) is the box's last pixel
    // Moving back by 3 gives (14, 10), one column past the box, so there is no shadow.
    EXPECT_EQ(at(17, 13), 0);
    EXPECT_EQ(at(9, 8), 0);     // the box itself casts no shadow onto itself
    // The soft call left 255 in this pixel, so the zero also shows that the buffer was rewritten.
    EXPECT_EQ(at(5, 7), 0);     // left of the box: no shadow
    EXPECT_EQ(at(14, 8), 128);  // right of the box, rows 8..13

    ASSERT_EQ(krBuildMask(box.data(), d.data(), 20, 16, 0, 0, nullptr), 0);
    // A hard ring keeps full weight out to its last pixel; a soft one would have dropped to 255 /
    // 4 = 63 here.
    EXPECT_EQ(at(2, 7), 255);  // default ring 4: distance 4 is still in it
    EXPECT_EQ(at(1, 7), 0);
}

TEST(Krm32StandinMask, LargeRingOnALargeMaskMatchesTheRectangleModel) {
    // With ring 200 around this box, the ring spans columns 100 to 619 and rows 0 to 479, so it
    // just reaches the top and bottom of the mask. The moved box, rows 400 to 479, also ends on
    // the last row.
    const int32_t w = 720, h = 480;
    const Rect r = {300, 420, 200, 280};
    const std::vector<uint8_t> box = MaskOf(w, h, {r});
    for (uint32_t style : {0x10u, 0x20u, 0x40u, 0x70u}) {
        SCOPED_TRACE(style);
        const std::vector<uint8_t> expected =
            ModelDerivedMaskForRect(box, w, h, r.left, r.right, r.top, r.bottom, 200, style);
        std::vector<uint8_t> derived(box.size(), 0x33);
        ASSERT_EQ(krBuildMask(box.data(), derived.data(), w, h, 200, style, nullptr), 0);
        // FirstDiff gives the byte index of the first mismatch; divided by 720 it yields the row,
        // with the column as remainder. The check is not fatal, so the remaining styles still run.
        EXPECT_EQ(FirstDiff(derived, expected), -1);
    }
}

TEST(Krm32StandinMask, RefusesBadArgumentsWritingNothing) {
    std::vector<uint8_t> box = MaskOf(8, 6, {{2, 6, 2, 4}});
    std::vector<uint8_t> derived(box.size(), 0x5A);
    struct Bad {
        const char* name;
        const uint8_t* box;
        uint8_t* derived;
        int32_t w, h;
        uint32_t maskParam;
    };
    // The rows hold raw pointers into box and derived, so neither vector may be resized while the
    // table is in use. Apart from the one argument named, each row is a valid call, so a refusal
    // can be traced to that argument.
    const Bad cases[] = {
        {"null box mask", nullptr, derived.data(), 8, 6, 2},
        {"null derived mask", box.data(), nullptr, 8, 6, 2},
        {"negative width", box.data(), derived.data(), -1, 6, 2},
        {"negative height", box.data(), derived.data(), 8, -6, 2},
        {"failure hook", box.data(), derived.data(), 8, 6, KRM32_MASK_PARAM_FAIL},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(krBuildMask(c.box, c.derived, c.w, c.h, c.maskParam, 0x70, nullptr), -1);
        for (uint8_t v : derived) ASSERT_EQ(v, 0x5A);
    }
    // Zero sizes are fine and touch nothing.
    EXPECT_EQ(krBuildMask(box.data(), derived.data(), 0, 6, 2, 0x10, nullptr), 0);
    EXPECT_EQ(krBuildMask(box.data(), derived.data(), 8, 0, 2, 0x10, nullptr), 0);
    for (uint8_t v : derived) ASSERT_EQ(v, 0x5A);
}

// ---------------------------------------------------------------------------
// Merge.

TEST(Krm32StandinMerge, BlendIsExactForEveryWeight) {
    // One row of 256 pixels, pixel i with weight i; composed bytes cover 0..255.
    const int32_t w = 256;
    // 768 bytes of pixels and 4 bytes of padding, which must keep their 0xEE.
    const size_t pitch = 3 * 256 + 4;
    std::vector<uint8_t> composed(pitch), out(pitch, 0xEE), weights(256);
    for (size_t i = 0; i < 256; ++i) {
        weights[i] = static_cast<uint8_t>(i);
        composed[3 * i] = static_cast<uint8_t>(i);
        composed[3 * i + 1] = static_cast<uint8_t>(255 - i);
        // 97 is odd, so i * 97 modulo 256 takes each byte value once, as the rising and falling
        // channels do, but in scattered order.
        composed[3 * i + 2] = static_cast<uint8_t>(i * 97);
    }
    // Red sits in the low byte of the colour while pixels are stored blue first, so the bytes go
    // into memory in the order 0xC8, 0x3A, 0x91.
    const uint32_t colour = 0x00C83A91;  // RR 0x91, GG 0x3A, BB 0xC8
    ASSERT_EQ(krMergeFrame(out.data(), composed.data(), weights.data(), colour, w, 1,
                           static_cast<int32_t>(pitch), 1, 0),
              0);
    const uint8_t channel[3] = {0xC8, 0x3A, 0x91};
    for (size_t i = 0; i < 256; ++i) {
        for (size_t k = 0; k < 3; ++k) {
            const int32_t c = composed[3 * i + k];
            // The product is formed before the division, and the signed division truncates toward
            // zero. For pixel 1, byte 1, c is 254 and the channel 58: -196 * 1 / 255 is 0, so 254
            // stays, where rounding down would give 253. At weight 255 the division is exact and
            // the colour comes out unchanged.
            const int32_t want = c + (channel[k] - c) * static_cast<int32_t>(i) / 255;
            ASSERT_EQ(out[3 * i + k], want) << "pixel " << i << " byte " << k;
        }
    }
    // Weight 0 is the composed pixel, weight 255 the colour, blue first.
    EXPECT_EQ(std::memcmp(&out[0], &composed[0], 3), 0);
    EXPECT_EQ(out[3 * 255], 0xC8);
    EXPECT_EQ(out[3 * 255 + 1], 0x3A);
    EXPECT_EQ(out[3 * 255 + 2], 0x91);
    // Padding after the row untouched.
    for (size_t i = 3 * 256; i < pitch; ++i) EXPECT_EQ(out[i], 0xEE);
}

TEST(Krm32StandinMerge, WritesOnlyTheRegionRows) {
    // The output region is the last bytes of a guarded buffer: rows of 5
    // pixels, pitch 20, the last row ending at the guard page.
    const int32_t w = 5, h = 4, pitch = 20;
    // 3 full pitches of 20 plus a last row of 15 give 75 bytes. The last row has no padding behind
    // it, so writing a whole pitch there would run into the guard page.
    const size_t span = static_cast<size_t>(h - 1) * pitch + 3 * w;
    GuardedBuffer out(span);
    std::memset(out.data(), 0xEE, span);
    std::vector<uint8_t> composed(static_cast<size_t>(pitch) * h, 0x10);
    std::vector<uint8_t> weights(static_cast<size_t>(w) * h, 255);
    ASSERT_EQ(
        krMergeFrame(out.data(), composed.data(), weights.data(), 0x00ABCDEF, w, h, pitch, 0, 1),
        0);
    for (size_t i = 0; i < span; ++i) {
        const bool inRow = i % pitch < 3 * static_cast<size_t>(w);
        // The column is taken first because the pitch of 20 is not a multiple of 3; i % 3 alone
        // would drift from row to row. Byte 21 is column 1 of the second row and so expects 0xCD.
        const size_t k = i % pitch % 3;
        const uint8_t want = !inRow ? 0xEE : (k == 0 ? 0xAB : (k == 1 ? 0xCD : 0xEF));
        ASSERT_EQ(out.data()[i], want) << "byte " << i;
    }
}

TEST(Krm32StandinMerge, RefusesBadArgumentsWritingNothing) {
    std::vector<uint8_t> out(64, 0xEE), composed(64, 1), weights(16, 255);
    struct Bad {
        const char* name;
        uint8_t* out;
        const uint8_t* composed;
        const uint8_t* weights;
        int32_t w, h, pitch;
    };
    // A row of 4 pixels takes 12 bytes, so pitch 12 is the smallest that fits and 11 is one short.
    const Bad cases[] = {
        {"null output", nullptr, composed.data(), weights.data(), 4, 4, 12},
        {"null composed", out.data(), nullptr, weights.data(), 4, 4, 12},
        {"null derived mask", out.data(), composed.data(), nullptr, 4, 4, 12},
        {"negative width", out.data(), composed.data(), weights.data(), -4, 4, 12},
        {"negative height", out.data(), composed.data(), weights.data(), 4, -4, 12},
        {"pitch below the row", out.data(), composed.data(), weights.data(), 4, 4, 11},
        {"negative pitch", out.data(), composed.data(), weights.data(), 4, 4, -12},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(krMergeFrame(c.out, c.composed, c.weights, 0, c.w, c.h, c.pitch, 1, 1), -1);
        for (uint8_t v : out) ASSERT_EQ(v, 0xEE);
    }
    // With no pixels in a row even pitch 0 is wide enough, so this is a success that writes
    // nothing, not a refusal.
    EXPECT_EQ(krMergeFrame(out.data(), composed.data(), weights.data(), 0, 0, 4, 0, 1, 1), 0);
    EXPECT_EQ(krMergeFrame(out.data(), composed.data(), weights.data(), 0, 4, 0, 12, 1, 1), 0);
    for (uint8_t v : out) ASSERT_EQ(v, 0xEE);
}

// The 4-byte merge blends bytes 0..2 of each pixel exactly as the 3-byte one
// and copies byte 3 (alpha) from the composed frame; rows of 4 * nWidth
// bytes, the padding after them untouched. Other pixel sizes are refused.
TEST(Krm32StandinMerge, FourBytePixelsBlendLikeThreeAndKeepAlpha) {
    const int32_t w = 37, h = 5;
    const int32_t pitch3 = 3 * w + 1, pitch4 = 4 * w + 8;
    std::vector<uint8_t> composed3(size_t(pitch3) * h), composed4(size_t(pitch4) * h);
    std::vector<uint8_t> weights(size_t(w) * h);
    // A fixed seed makes each run use the same bytes. The generator wraps modulo 2^32 and hands
    // out bits 16 to 23, since the lowest bits of such a generator repeat after very few steps.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            for (int k = 0; k < 3; ++k) {
                // The same value goes into both frames, so the two merges can be compared byte for
                // byte although their pitches differ.
                const uint8_t v = next();
                composed3[size_t(r) * pitch3 + 3 * c + k] = v;
                composed4[size_t(r) * pitch4 + 4 * c + k] = v;
            }
            composed4[size_t(r) * pitch4 + 4 * c + 3] = next();
            // Every fourth weight 0, some 255, the rest anything.
            const uint8_t wt = next();
            // The test for 4 comes first, so column 28 gets 0, while columns 7, 14, 21 and 35 get
            // 255.
            weights[size_t(r) * w + c] = c % 4 == 0 ? 0 : (c % 7 == 0 ? 255 : wt);
        }
    }
    std::vector<uint8_t> out3(composed3.size(), 0xEE), out4(composed4.size(), 0xEE);
    ASSERT_EQ(
        krMergeFrame(out3.data(), composed3.data(), weights.data(), 0x00C83A91, w, h, pitch3, 1, 1),
        0);
    // The last argument is the number of bytes per pixel, which krMergeFrame does not take, so the
    // 4-byte blend is reached through this function.
    ASSERT_EQ(qv::MergeRingPixels(out4.data(), composed4.data(), weights.data(), 0x00C83A91, w, h,
                                  pitch4, 4),
              0);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const uint8_t* p3 = &out3[size_t(r) * pitch3 + 3 * c];
            const uint8_t* p4 = &out4[size_t(r) * pitch4 + 4 * c];
            // krMergeFrame serves as the yardstick here; its own arithmetic is pinned by the test
            // of all 256 weights.
            ASSERT_EQ(std::memcmp(p3, p4, 3), 0) << "pixel " << c << " row " << r;
            // Alpha must survive at weight 255 too, where the other three bytes are fully replaced
            // by the colour.
            ASSERT_EQ(p4[3], composed4[size_t(r) * pitch4 + 4 * c + 3])
                << "alpha of pixel " << c << " row " << r;
        }
        for (int32_t b = 4 * w; b < pitch4; ++b) ASSERT_EQ(out4[size_t(r) * pitch4 + b], 0xEE);
    }
    std::vector<uint8_t> untouched(out4.size(), 0xEE);
    for (int32_t bpp : {0, 1, 2, 5, -4}) {
        EXPECT_EQ(qv::MergeRingPixels(untouched.data(), composed4.data(), weights.data(), 0, w, h,
                                      pitch4, bpp),
                  -1);
    }
    // A 4-byte row needs 148 bytes, and this pitch is 147.
    EXPECT_EQ(qv::MergeRingPixels(untouched.data(), composed4.data(), weights.data(), 0, w, h,
                                  4 * w - 1, 4),
              -1);
    for (uint8_t v : untouched) ASSERT_EQ(v, 0xEE);
}

// ---------------------------------------------------------------------------
// Whole decorated frames: the plug-in with the stand-in behind it against the
// reference composition, the rectangle model of the mask and the model blend.

TEST(Krm32StandinFrames, DecoratedFramesMatchTheModelAndTheirDigests) {
    // The expected frame is built from the models before the plug-in runs: compose the region,
    // derive weights from the box, then blend in the merge colour. The plug-in's output is checked
    // against that, and then against a stored digest.
    for (const StandinCase& c : kStandinCases) {
        const DecoratedRequest& q = c.q;
        SCOPED_TRACE(std::to_string(q.nWidth) + "x" + std::to_string(q.nHeight) + " style " +
                     std::to_string(q.dwStyle) + " mask " + std::to_string(q.dwMaskParam));
        GmReset();
        DecoratedFrames frames(q);
        const std::vector<uint8_t> composed = frames.RegionOnlyComposition();
        const std::vector<uint8_t> box = frames.ExpectedBoxMask();
        // Filled by position, so the order must follow the fields of RefRequest; swapping two of
        // the same type would still compile. dwMergeParam is left out because it belongs to the
        // decorated request and goes to ModelMerge separately.
        const RefRequest r = {q.biWidth,   q.nLeft,   q.nTop,    q.nWidth,     q.nHeight,
                              q.fProgress, q.dwFlags, q.dwStyle, q.dwMaskParam};
        // The box is in region coordinates, with 0,0 at the region's first pixel, as the masks
        // are.
        const RefBox b = RefComputeBox(r);
        const std::vector<uint8_t> weights = ModelDerivedMaskForRect(
            box, q.nWidth, q.nHeight, b.left, b.right, b.top, b.bottom, q.dwMaskParam, q.dwStyle);
        const size_t pitch = static_cast<size_t>(frames.Pitch());
        std::vector<uint8_t> expected(composed.size());
        ModelMerge(expected.data(), composed.data(), weights, q.dwMergeParam, q.nWidth, q.nHeight,
                   pitch);

        ASSERT_EQ(krDLLApplyEffect(reinterpret_cast<void*>(1), frames.Frame(), nullptr), 1);
        for (int32_t y = 0; y < q.nHeight; ++y) {
            const size_t row = static_cast<size_t>(y) * pitch;
            // The expected frame starts at the region's first row, while the output needs
            // RegionOffset added. Both step by the same pitch, and row padding is left out of the
            // comparison.
            ASSERT_EQ(std::memcmp(frames.Out() + frames.RegionOffset() + row, expected.data() + row,
                                  3 * static_cast<size_t>(q.nWidth)),
                      0)
                << "row " << y;
        }
        EXPECT_EQ(frames.FirstTouchedOutsideRegion(), -1);
        // The digest covers the whole output buffer, sentinel bytes included. Changing the clip
        // patterns, kOutSentinel or the pitch in the fixture therefore changes it, even when the
        // rendering is right. In return it catches a change that the model and the plug-in share.
        EXPECT_EQ(Fnv1a(frames.Out(), frames.Bytes()), c.frameDigest);
        EXPECT_EQ(GmBlocksHeld(), 0);
    }
}

TEST(Krm32StandinFrames, FailureHookGivesMinusOneWithOutputUntouched) {
    // Progress 0.5 with a direction bit and style 0x70 selects the decorated road, so krBuildMask
    // is reached and its -1 has to come back as the result of the whole call.
    const DecoratedRequest q = {{64, 2, 2, 50, 40, 0.5f, EFF_DIR_GROW, 0x70, KRM32_MASK_PARAM_FAIL},
                                0};
    GmReset();
    DecoratedFrames frames(q);
    EXPECT_EQ(krDLLApplyEffect(reinterpret_cast<void*>(1), frames.Frame(), nullptr), -1);
    EXPECT_TRUE(frames.OutputUntouched());
    EXPECT_EQ(GmBlocksHeld(), 0);
    EXPECT_EQ(GmLocksHeld(), 0);
}

}  // namespace

namespace {

// The host may hand the outer or inner clip's own buffer as the output: the
// composition goes to scratch memory first, so the frame comes out the same.
TEST(Krm32StandinFrames, OutputSharingAClipBufferGivesTheSameFrame) {
    const DecoratedRequest q = {{90, 4, 3, 80, 50, 0.45f, EFF_DIR_GROW, 0x70, 3}, 0x00336699};
    GmReset();
    DecoratedFrames frames(q);
    // This run with separate buffers supplies the frame that both shared runs are compared with.
    ASSERT_EQ(krDLLApplyEffect(reinterpret_cast<void*>(1), frames.Frame(), nullptr), 1);
    for (int clip = 0; clip < 2; ++clip) {
        SCOPED_TRACE(clip == 0 ? "output is clip A" : "output is clip B");
        const uint8_t* source = clip == 0 ? frames.ClipA() : frames.ClipB();
        // The fixture's clips are read-only, so the shared buffer is a writable copy. The original
        // stays intact and gives the expected bytes outside the region.
        std::vector<uint8_t> shared(source, source + frames.Bytes());
        // Copying the frame keeps the pointer changes local to this pass; the other clip still
        // points at the fixture.
        EffFrame f = *frames.Frame();
        f.lpOutBits = shared.data();
        (clip == 0 ? f.lpBitsA : f.lpBitsB) = shared.data();
        ASSERT_EQ(krDLLApplyEffect(reinterpret_cast<void*>(1), &f, nullptr), 1);
        const size_t pitch = static_cast<size_t>(frames.Pitch());
        for (size_t i = 0; i < frames.Bytes(); ++i) {
            // For bytes before the region the subtraction wraps to a huge value, which does no
            // harm because i is compared with the offset first.
            const size_t rel = i - frames.RegionOffset();
            const bool inRegion =
                i >= frames.RegionOffset() && rel / pitch < 50 && rel % pitch < 3 * 80;
            // Outside the region the buffer must still hold the clip's own bytes, not the
            // sentinel. The 50 and 80 above repeat nHeight and nWidth of q and must change with
            // them.
            ASSERT_EQ(shared[i], inRegion ? frames.Out()[i] : source[i]) << "byte " << i;
        }
        EXPECT_EQ(GmBlocksHeld(), 0);
    }
}

// Failures drawn at random over many calls: every call either renders the
// frame or leaves the output untouched, and nothing stays held.
TEST(Krm32StandinFrames, RandomMemoryFailuresNeverLeakOrHalfWrite) {
    const DecoratedRequest q = {{33, 1, 2, 30, 21, 0.6f, EFF_DIR_SHRINK, 0x20, 0}, 0x00FF0000};
    DecoratedFrames reference(q);
    GmReset();
    // Rendered with no failures set up, to give the frame that successful calls below must
    // reproduce.
    ASSERT_EQ(krDLLApplyEffect(reinterpret_cast<void*>(1), reference.Frame(), nullptr), 1);
    const std::vector<uint8_t> rendered(reference.Out(), reference.Out() + reference.Bytes());
    int failures = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        // A new fixture for each seed restores the sentinel; otherwise an earlier success would
        // make OutputUntouched fail.
        DecoratedFrames frames(q);
        GmReset();
        GmFailRandomly(seed, 5);
        const int32_t result =
            krDLLApplyEffect(reinterpret_cast<void*>(1), frames.Frame(), nullptr);
        GmReset();
        ASSERT_TRUE(result == 1 || result == -1) << "seed " << seed;
        if (result == 1) {
            // The whole buffer can be compared, sentinel included, because both fixtures are
            // filled from the same request with the same patterns.
            ASSERT_EQ(std::memcmp(frames.Out(), rendered.data(), rendered.size()), 0)
                << "seed " << seed;
        } else {
            ++failures;
            ASSERT_TRUE(frames.OutputUntouched()) << "seed " << seed;
        }
        ASSERT_EQ(GmBlocksHeld(), 0) << "seed " << seed;
        ASSERT_EQ(GmLocksHeld(), 0) << "seed " << seed;
    }
    EXPECT_GT(failures, 0);  // the draw did reach the failure paths
}

}  // namespace
