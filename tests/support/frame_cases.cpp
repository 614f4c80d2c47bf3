/*
 * Builds the tables of hand-made requests and the random ones, and works out the pixels a
 * hand-computed box must give. Each table function returns a fresh vector, so callers share no
 * state through it. WorkedExamples pairs requests with boxes, and ExpectedBoxFrame turns such a
 * pair into a frame without calling the reference model. The random functions share only the
 * generator passed in: RandomCase calls RandomRequest, which calls RandomProgressBits and
 * RandomFlags, so adding or moving one draw changes the requests that follow for the same seed.
 */
#include "tests/support/frame_cases.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The request's words as the frame contract gives them.
constexpr uint32_t G = 0x00010000u;  // grow
constexpr uint32_t S = 0x00020000u;  // shrink
constexpr uint32_t DIRS = G | S;
constexpr uint32_t DECOR = 0x70u;
// At 3 bytes a pixel and rows padded to 4 bytes, 21844 pixels give a pitch of 65532; one pixel
// more gives 65535, padded to 65536, which no longer fits in 16 bits.
constexpr int32_t kMaxWidth = 21844;
constexpr int32_t kMaxHeight = 65536;

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

}  // namespace

// Boxes are relative to the region, with right and bottom exclusive. The numbers follow one rule
// per axis of length n: cut n * progress down to a whole number k; left is (n - k) / 2 when
// growing and k / 2 when shrinking, rounded down, and right is n - left. Grow719x483At03 has k =
// 215 across, giving 252 and 467, and k = 144 down, giving 169 and 314.
std::vector<BoxCase> WorkedExamples() {
    const BoxExpect clipA = {0, 0, 0, 0, true};
    const BoxExpect clipB = {0, 0, 0, 0, false};
    std::vector<BoxCase> v;
    v.push_back({{"Grow720x480Half", 720, 0, 0, 720, 480, kPHalf, G}, {180, 540, 120, 360, true}});
    v.push_back(
        {{"Shrink720x480Quarter", 720, 0, 0, 720, 480, kPQuarter, S}, {90, 630, 60, 420, false}});
    v.push_back({{"Grow719x483At03", 719, 0, 0, 719, 483, kP03, G}, {252, 467, 169, 314, true}});
    // 10 * 0.7f is 6.99999988 in double precision; in single precision it
    // would round to 7 and give boxLeft 1.
    v.push_back({{"Grow10x10At07", 10, 0, 0, 10, 10, kP07, G}, {2, 8, 2, 8, true}});
    v.push_back({{"Shrink10x10At07", 10, 0, 0, 10, 10, kP07, S}, {3, 7, 3, 7, false}});
    // k is 0 on both axes, yet an odd length keeps its middle pixel: 5 / 2 = 2 and 5 - 2 = 3. An
    // even length keeps nothing: in the 720 x 480 case below, left and right would both be 360.
    v.push_back({{"Grow5x3At01CentrePixel", 5, 0, 0, 5, 3, kP01, G}, {2, 3, 1, 2, true}});
    v.push_back({{"Shrink5x3At01WholeClipA", 5, 0, 0, 5, 3, kP01, S}, {0, 5, 0, 3, false}});
    v.push_back({{"Grow720x480TinyEmptyBox", 720, 0, 0, 720, 480, kP0001, G}, clipA});
    v.push_back({{"Grow6x4Below1FullClipB", 6, 0, 0, 6, 4, kPBelow1, G}, {0, 6, 0, 4, true}});
    // k is 5 across and 3 down, so left is 2 and top is 1. Working from 1 - progress instead would
    // cut to 0 and give an empty box.
    v.push_back({{"Shrink6x4Below1Box2x2", 6, 0, 0, 6, 4, kPBelow1, S}, {2, 4, 1, 3, false}});
    v.push_back({{"Shrink7x5Below1Box1x1", 7, 0, 0, 7, 5, kPBelow1, S}, {3, 4, 2, 3, false}});
    v.push_back({{"Grow7x5SmallestPositive", 7, 0, 0, 7, 5, 0x00000001u, G}, {3, 4, 2, 3, true}});
    // A region away from the corner renders like a whole frame of its size:
    // pitch 2160, nLeft 10, nTop 2, region start 4350.
    v.push_back({{"GrowRegionAt10x2", 720, 10, 2, 20, 6, kPHalf, G}, {5, 15, 1, 5, true}});
    v.push_back({{"ShrinkRegionAt10x2", 720, 10, 2, 20, 6, kPHalf, S}, {5, 15, 1, 5, false}});
    v.push_back({{"GrowRegionAtRightEdge", 33, 20, 3, 13, 9, kP03, G}, {5, 8, 3, 6, true}});
    // The widest and the tallest regions the scaler can take.
    v.push_back({{"WidestWholeWidth", kMaxWidth, 0, 0, kMaxWidth, 2, kPBelow1, G},
                 {0, kMaxWidth, 0, 2, true}});
    v.push_back(
        {{"WidestRegionAtItsEnd", kMaxWidth, 21840, 1, 4, 3, kPHalf, G}, {1, 3, 1, 2, true}});
    v.push_back({{"WidestRegionAtItsEndShrink", kMaxWidth, 21840, 1, 4, 3, kPHalf, S},
                 {1, 3, 0, 3, false}});
    v.push_back(
        {{"WidestLastThreeColumns", kMaxWidth, 21841, 0, 3, 2, kPHalf, S}, {0, 3, 0, 2, false}});
    v.push_back({{"TallestRegion", 1, 0, 0, 1, kMaxHeight, kPHalf, G}, {0, 1, 16384, 49152, true}});
    // 65536 times the largest value below 1 is about 65535.996, so k is 65535 and top 32767;
    // rounding up to 65536 would give 32768 and an empty box.
    v.push_back({{"TallestRegionShrinkBelow1", 2, 0, 0, 2, kMaxHeight, kPBelow1, S},
                 {0, 2, 32767, 32769, false}});
    // End points: no direction bit needed, decoration never taken.
    v.push_back({{"ZeroIsClipA", 9, 1, 2, 7, 5, kP0, 0, DECOR, 5}, clipA});
    v.push_back({{"NegativeZeroIsClipA", 9, 1, 2, 7, 5, kPNeg0, 0, DECOR, 5}, clipA});
    v.push_back({{"NaNIsClipA", 9, 1, 2, 7, 5, kPNaN, DIRS, DECOR, 5}, clipA});
    v.push_back({{"NegativeNaNIsClipA", 9, 1, 2, 7, 5, 0xFFC00001u, S, 0x10, 0}, clipA});
    v.push_back({{"SignallingNaNIsClipA", 9, 1, 2, 7, 5, 0x7F800001u, 0, 0, 1}, clipA});
    v.push_back({{"OneIsClipB", 9, 1, 2, 7, 5, kP1, 0, DECOR, 5}, clipB});
    v.push_back({{"OneBothBitsIsClipB", 9, 1, 2, 7, 5, kP1, DIRS, 0x40, 0}, clipB});
    v.push_back({{"OneWholeFrame", 720, 0, 0, 720, 480, kP1, G}, clipB});
    v.push_back({{"ZeroWholeFrame719x483", 719, 0, 0, 719, 483, kP0, S}, clipA});
    // Below 0 is the first frame and above 1 the last, whatever the direction
    // and decoration bits; only the progress decides.
    const struct {
        uint32_t bits;
        bool clipB;
    } outside[] = {{0xBF800000u, false},                        // -1
                   {kPNegInf, false},    {0x80000001u, false},  // smallest negative
                   {0xFF7FFFFFu, false},                        // most negative finite
                   {0x3F800001u, true},                         // just above 1
                   {0x40000000u, true},                         // 2
                   {0x7F7FFFFFu, true},                         // largest finite
                   {kPPosInf, true}};
    for (const auto& p : outside) {
        for (uint32_t f : {0u, G, S, DIRS, ~0u}) {
            const std::string name =
                std::string(p.clipB ? "AboveOne" : "BelowZero") + Hex(p.bits) + "Flags" + Hex(f);
            v.push_back({{name, 11, 1, 2, 9, 5, p.bits, f, DECOR, 1}, p.clipB ? clipB : clipA});
        }
    }
    return v;
}

std::vector<FrameCase> RefusedCases() {
    std::vector<FrameCase> v;
    // Each request differs from a good one (a 6 x 4 region at 2, 1 of a
    // 9-pixel-wide frame) in one way; a refusal must not depend on the
    // progress, so the end points are asked too.
    for (uint32_t p : {kPHalf, kP0, kP1, kPNaN}) {
        const std::string at = p == kPHalf ? "Mid" : p == kP0 ? "Zero" : p == kP1 ? "One" : "NaN";
        // The returned pointer leads into the vector's last element and holds only until the next
        // push_back, so a null flag has to be set at once.
        auto add = [&](const std::string& name, int32_t biWidth, int32_t l, int32_t t, int32_t w,
                       int32_t h) {
            v.push_back({name + at, biWidth, l, t, w, h, p, G});
            return &v.back().nulls;
        };
        add("NullFrame", 9, 2, 1, 6, 4)->frame = true;
        add("NullFormat", 9, 2, 1, 6, 4)->format = true;
        add("NullOut", 9, 2, 1, 6, 4)->out = true;
        add("NullClipA", 9, 2, 1, 6, 4)->clipA = true;
        add("NullClipB", 9, 2, 1, 6, 4)->clipB = true;
        add("WidthMinus1", -1, 0, 0, 0, 0);
        add("WidthIntMin", INT_MIN, 0, 0, 0, 0);
        add("Width21845", 21845, 0, 0, 4, 2);
        add("Width21845LastColumns", 21845, 21841, 0, 3, 2);
        add("WidthIntMax", INT_MAX, 0, 0, 4, 2);
        add("LeftNegative", 9, -1, 1, 6, 4);
        add("TopNegative", 9, 2, -1, 6, 4);
        add("WidthNegative", 9, 2, 1, -6, 4);
        add("HeightNegative", 9, 2, 1, 6, -4);
        add("TopIntMin", 9, 2, INT_MIN, 6, 4);
        add("PastRightEdge", 9, 4, 1, 6, 4);
        add("PastRightEdgeByOne", 9, 3, 1, 7, 4);
        add("LeftIntMax", 9, INT_MAX, 1, 1, 4);
        add("RegionWidthIntMax", 9, 1, 1, INT_MAX, 4);
        // INT_MAX + INT_MAX wraps to -2 in 32 bits: a naive sum passes.
        add("SumWrapsNegative", 9, INT_MAX, 1, INT_MAX, 4);
        add("SumWrapsEmpty", 9, INT_MAX, 0, INT_MAX, 0);
        add("Height65537", 9, 2, 1, 6, 65537);
        add("HeightIntMax", 9, 2, 1, 6, INT_MAX);
        // A 32-bit host has no frame past 2 GB: the region's last byte must be
        // addressable from each frame's start, not only its first row's. In
        // the first two the first row ends below 2^31 - 1 (2147418108 and
        // 2147483640 bytes in) and the last row past it (2147549172). A
        // 64-bit build renders these (tests/unit/large_offset_test.cpp).
        if (sizeof(void*) == 4) {
            add("LastRowPast2GB", kMaxWidth, 0, 32768, kMaxWidth, 3);
            add("LastPixelPast2GB", kMaxWidth, 21843, 32769, 1, 2);
            // Row 40000 starts at 40000 * 65532 = 2621280000, so here even the first row lies past
            // 2^31 - 1.
            add("FirstRowPast2GB", kMaxWidth, 0, 40000, 4, 1);
        }
    }
    // Between the end points exactly one direction bit is needed.
    for (uint32_t p : {kPHalf, kPBelow1, 0x00000001u, kP0001}) {
        const std::string at = Hex(p);
        v.push_back({"NoDirection" + at, 9, 2, 1, 6, 4, p, 0});
        v.push_back({"OtherBitsOnly" + at, 9, 2, 1, 6, 4, p, ~DIRS});
        v.push_back({"BothDirections" + at, 9, 2, 1, 6, 4, p, DIRS});
        v.push_back({"BothDirectionsDecorated" + at, 9, 2, 1, 6, 4, p, DIRS, DECOR, 3});
    }
    return v;
}

// Four progress values, three sizes and two directions give 24 base requests, each followed by
// four variants with nulls: 120 in all. The frame record and the header stay non-null, since
// ExpectedRender refuses a null one even for an empty region.
std::vector<FrameCase> EmptyRegionCases() {
    std::vector<FrameCase> v;
    const int32_t sizes[][2] = {{0, 0}, {0, 5}, {5, 0}};
    for (uint32_t p : {kP0, kPHalf, kPBelow1, kP1}) {
        for (const auto& wh : sizes) {
            for (uint32_t dir : {G, S}) {
                const FrameCase c{"Empty" + std::to_string(wh[0]) + "x" + std::to_string(wh[1]) +
                                      "At" + Hex(p) + (dir == G ? "Grow" : "Shrink"),
                                  12,
                                  3,
                                  2,
                                  wh[0],
                                  wh[1],
                                  p,
                                  dir};
                v.push_back(c);
                for (bool FrameNulls::*field :
                     {&FrameNulls::out, &FrameNulls::clipA, &FrameNulls::clipB}) {
                    FrameCase one = c;
                    one.name += field == &FrameNulls::out     ? "NullOut"
                                : field == &FrameNulls::clipA ? "NullClipA"
                                                              : "NullClipB";
                    one.nulls.*field = true;
                    v.push_back(one);
                }
                FrameCase all = c;
                all.name += "NullFrames";
                all.nulls.out = all.nulls.clipA = all.nulls.clipB = true;
                v.push_back(all);
            }
        }
    }
    return v;
}

// The pitch is 3 * biWidth rounded up to a multiple of 4: 5 gives 15 and then 16, 719 gives 2157
// and then 2160, 721 gives 2163 and then 2164.
std::vector<PitchCase> PitchCases() {
    return {{0, 0},      {1, 4},      {4, 12},     {5, 16},     {352, 1056},
            {640, 1920}, {719, 2160}, {720, 2160}, {721, 2164}, {kMaxWidth, 65532}};
}

std::vector<FrameCase> PitchFrames() {
    std::vector<FrameCase> v;
    for (const PitchCase& p : PitchCases()) {
        const int32_t w = p.biWidth;
        const std::string width = std::to_string(w);
        // Width 0 has no last column, as w - 1 would be -1, a refused place; it gets one empty
        // region instead.
        if (w == 0) {
            v.push_back({"PitchOfWidth0", 0, 0, 2, 0, 2, kPHalf, G});
            continue;
        }
        v.push_back({"PitchOfWidth" + width + "LastColumn", w, w - 1, 2, 1, 2, kP0, 0});
        v.push_back({"PitchOfWidth" + width + "Box", w, 0, 1, w, 3, kP03, G});
    }
    return v;
}

std::vector<FrameCase> IgnoredFieldBases() {
    std::vector<FrameCase> v;
    for (uint32_t dir : {G, S}) {
        for (uint32_t p : {kP03, kP0, kP1}) {
            v.push_back({"Ignored" + std::string(dir == G ? "Grow" : "Shrink") + "At" + Hex(p), 17,
                         3, 2, 13, 7, p, dir});
        }
    }
    return v;
}

std::vector<FrameCase> IgnoredFieldVariants(const FrameCase& base) {
    std::vector<FrameCase> v(7, base);
    v[0].name += "HostFieldsAllOnes";
    v[0].opaque = 0xFFFFFFFFu;
    v[1].name += "HostFields";
    v[1].opaque = 0xDEADBEEFu;
    v[2].name += "OtherFlagBits";
    // Or-ing keeps the base's direction. Assigning ~DIRS would drop it, and the request at 0.3
    // would then be refused.
    v[2].dwFlags |= ~DIRS;
    v[3].name += "StyleOutsideDecor";
    v[3].dwStyle = ~DECOR;
    v[4].name += "MergeParam";
    v[4].dwMergeParam = 0xFFFFFFFFu;
    v[5].name += "HostData";
    v[5].hostData = 0x1234;
    v[6].name += "MergeParamAndHostData";
    v[6].dwMergeParam = 0xFFFFFFFFu;
    v[6].hostData = 0x12345678u;
    return v;
}

void ExpectedBoxFrame(const FrameCase& c, const BoxExpect& box, size_t pitch, const uint8_t* clipA,
                      const uint8_t* clipB, uint8_t* out) {
    const uint8_t* outer = box.growRoles ? clipA : clipB;
    const uint8_t* inner = box.growRoles ? clipB : clipA;
    const int32_t bw = box.right - box.left;
    const int32_t bh = box.bottom - box.top;
    // The step counts source pixels per box pixel in 256ths: 720 columns in a box of 360 give 720
    // * 256 / 360 = 512, two source pixels. An empty box gets step 0 instead of a division by
    // zero, and no pixel tests as inside it.
    const uint32_t colStep =
        bw > 0 ? static_cast<uint32_t>(c.nWidth) * 256u / static_cast<uint32_t>(bw) : 0;
    const uint32_t rowStep =
        bh > 0 ? static_cast<uint32_t>(c.nHeight) * 256u / static_cast<uint32_t>(bh) : 0;
    // Maps a place in the region to a byte offset valid in both clips and the output, which share
    // one pitch. With nLeft 10, nTop 2 and pitch 2160, place (5, 1) is at 3 * 2160 + 15 * 3 =
    // 6525. The sums are 64-bit because tall frames pass 2^31 bytes.
    auto at = [&](uint64_t x, uint64_t y) {
        return static_cast<size_t>((static_cast<uint64_t>(c.nTop) + y) * pitch +
                                   (static_cast<uint64_t>(c.nLeft) + x) * 3);
    };
    for (int32_t y = 0; y < c.nHeight; ++y) {
        for (int32_t x = 0; x < c.nWidth; ++x) {
            const uint8_t* from;
            if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
                // Cutting the step down keeps the sample inside the region. For 719 columns in a
                // box of 215 the step is 856, and the last box column, 214, reads source column
                // 214 * 856 >> 8 = 715. The 16-bit mask changes nothing while the region's sides
                // are at most 65536.
                const uint64_t sx = (static_cast<uint64_t>(x - box.left) * colStep >> 8) & 0xFFFF;
                const uint64_t sy = (static_cast<uint64_t>(y - box.top) * rowStep >> 8) & 0xFFFF;
                from = inner + at(sx, sy);
            } else {
                from = outer + at(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
            }
            // Only the three bytes of a region pixel are copied, so row padding keeps what out
            // held before.
            std::memcpy(out + at(static_cast<uint64_t>(x), static_cast<uint64_t>(y)), from, 3);
        }
    }
}

// Eleven of the fourteen outcomes pick a special class of value and the other three fall to the
// default, so NaN, -0 and the infinities turn up often even in a short sweep.
uint32_t RandomProgressBits(std::mt19937& rng) {
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    switch (rng() % 14) {
        case 0:
            return kP0;
        case 1:
            return kPNeg0;
        case 2:
            // The exponent is all ones, with sign and mantissa random. Or-ing 1 keeps the mantissa
            // from being 0, which would make an infinity.
            return 0x7F800000u | (rng() & 0x807FFFFFu) | 1u;  // some NaN
        case 3:
            return kP1;
        case 4:
            return kPBelow1;
        case 5:
            return 1u + rng() % 0x00800000u;  // subnormal
        case 6:
            // Drawing evenly over bit patterns favours tiny values: only about one pattern in 127
            // is 0.5 or more. The default case draws by value instead.
            return 1u + rng() % 0x3F7FFFFFu;  // any value in (0, 1)
        case 7:
            return 0x80000000u | (rng() % 0x7F800001u);  // any negative
        case 8:
            return kPNegInf;
        case 9:
            // The largest sum is 0x7F7FFFFF, the largest finite value; infinity has its own case.
            return 0x3F800001u + rng() % (0x7F800000u - 0x3F800001u);  // above 1
        case 10:
            return kPPosInf;
        default:
            return bits(unit(rng));  // evenly in [0, 1)
    }
}

uint32_t RandomFlags(std::mt19937& rng) {
    const uint32_t grow = 0x00010000u;
    const uint32_t shrink = 0x00020000u;
    // Grow and shrink are listed twice, so four entries in six name one direction, one names both
    // and one none.
    const uint32_t dirs[] = {grow, shrink, grow, shrink, grow | shrink, 0};
    uint32_t f = dirs[rng() % 6];
    if (rng() % 2) f |= rng() & ~(grow | shrink);
    return f;
}

// All three members of size must be above 0, since each serves as a modulus.
FrameCase RandomRequest(std::mt19937& rng, SweepSize size) {
    const uint32_t decor = 0x70u;
    FrameCase c;
    c.biWidth = static_cast<int32_t>(rng() % size.widths);
    // The + 1 lets the region start right at the frame's edge, where only width 0 is left. In the
    // same way nWidth may use up all that remains: with biWidth 9 and nLeft 4 it is 0 to 5.
    c.nLeft = c.biWidth ? static_cast<int32_t>(rng() % static_cast<uint32_t>(c.biWidth + 1)) : 0;
    c.nWidth = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.biWidth - c.nLeft + 1));
    c.nTop = static_cast<int32_t>(rng() % 4);
    c.nHeight = static_cast<int32_t>(rng() % (rng() % 8 ? size.rows : size.tallRows));
    if (rng() % 50 == 0) {  // now and then a larger frame, for larger scale factors
        c.biWidth = static_cast<int32_t>(rng() % 400);
        c.nLeft = static_cast<int32_t>(rng() % 8);
        // The region reaches the right edge or stops one pixel short of it: biWidth 300 and nLeft
        // 5 give 295 or 294. With no column left the width is 0 rather than negative.
        c.nWidth = c.biWidth > c.nLeft ? c.biWidth - c.nLeft - static_cast<int32_t>(rng() % 2) : 0;
        c.nHeight = static_cast<int32_t>(rng() % 300);
    }
    c.progressBits = RandomProgressBits(rng);
    c.dwFlags = RandomFlags(rng);
    c.dwStyle = rng() % 2 ? rng() & ~decor : 0;
    c.dwMergeParam = rng();
    c.opaque = rng();
    c.hostData = rng() % 2 ? rng() : 0;
    return c;
}

FrameCase RandomCase(std::mt19937& rng, SweepSize size) {
    FrameCase c = RandomRequest(rng, size);
    c.name = "Sweep";
    // Four outcomes in forty overwrite one field; the rest leave the request as drawn. This draw
    // comes after RandomRequest has finished, so spoiling a request does not shift its other
    // fields.
    switch (rng() % 40) {  // a request outside the limits
        case 0:
            c.nLeft = -1 - static_cast<int32_t>(rng() % 3);
            break;
        case 1:
            c.nTop = -1;
            break;
        case 2:
            // nLeft + nWidth becomes biWidth + 1, the smallest overshoot.
            c.nWidth = c.biWidth - c.nLeft + 1;
            break;
        case 3:
            c.nHeight = -static_cast<int32_t>(rng() % 5) - 1;
            break;
        default:
            break;
    }
    return c;
}
