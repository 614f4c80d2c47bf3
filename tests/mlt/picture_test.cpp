// The MLT transition's composition of one picture (mlt/picture.cpp) in each
// of MLT's layouts, against a reference model written here from the
// transition's description: the box from progress and direction, on the
// chroma grid in YUV, each plane scaled into its share of the box by
// step = source * 256 / box (truncated), sample c from (c * step) >> 8, and
// the ring's weights moving each sample toward the colour. The pictures are
// coded (every sample's byte a function of its clip, plane and position), so
// a sample from the wrong place shows. Every slice count gives the model's
// bytes; the YUV 4:2:2 rows match their plain reference under every CPU mask.
#include <framework/mlt.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mlt/picture.h"
#include "render/box_yuv.h"
#include "render/cpu.h"

namespace {

using qvmlt::Layout;

// One grid of samples inside the picture: sample (x, y) starts at offset + y * pitch + x * step.
// In 4:2:2 both planes lie in the same rows, luma on the even bytes and chroma on the odd ones,
// which is why their pitch is the same and the offsets are 0 and 1.
struct Plane {
    int32_t width, height;  // samples
    size_t pitch, step, offset;
    int32_t sx, sy;  // pixels per sample across and down
    int32_t bytes;   // 1, or 2 for a 4:2:2 chroma pair (U at +0, V at +2)
};

std::vector<Plane> PlanesOf(Layout layout, int32_t w, int32_t h) {
    const size_t uw = static_cast<size_t>(w);
    switch (layout) {
        case Layout::kRgb:
            return {{w, h, 3 * uw, 3, 0, 1, 1, 3}};
        case Layout::kRgba:
            return {{w, h, 4 * uw, 4, 0, 1, 1, 4}};
        case Layout::kYuv422:
            return {{w, h, 2 * uw, 2, 0, 1, 1, 1}, {w / 2, h, 2 * uw, 4, 1, 2, 1, 2}};
        // The three planes follow one another without padding. At 640x360 luma takes 230400 bytes,
        // so U starts at 230400 and V at 230400 + 57600 = 288000. The quarter is exact because
        // both sides are even in this layout.
        case Layout::kYuv420p: {
            const size_t luma = uw * static_cast<size_t>(h);
            return {{w, h, uw, 1, 0, 1, 1, 1},
                    {w / 2, h / 2, uw / 2, 1, luma, 2, 2, 1},
                    {w / 2, h / 2, uw / 2, 1, luma + luma / 4, 2, 2, 1}};
        }
    }
    return {};
}

// Hashes the position and origin of a byte into its value. The arithmetic is unsigned so that
// overflow wraps. Within one layout clip * 8 + plane * 3 + k differs for each combination used:
// clip 0 reaches at most 6 and clip 1 starts at 8.
uint8_t Code(int32_t plane, int32_t k, int32_t x, int32_t y, int32_t clip) {
    const uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                       static_cast<uint32_t>(clip * 8 + plane * 3 + k) * 83492791u;
    return static_cast<uint8_t>(h >> 13);
}

std::vector<uint8_t> Coded(Layout layout, int32_t w, int32_t h, int32_t clip) {
    std::vector<uint8_t> pic(qvmlt::PictureBytes(layout, w, h), 0);
    const std::vector<Plane> planes = PlanesOf(layout, w, h);
    for (size_t p = 0; p < planes.size(); ++p) {
        const Plane& pl = planes[p];
        for (int32_t y = 0; y < pl.height; ++y) {
            for (int32_t x = 0; x < pl.width; ++x) {
                uint8_t* s = &pic[pl.offset + y * pl.pitch + x * pl.step];
                for (int32_t k = 0; k < pl.bytes; ++k) {
                    // The second byte of a chroma pair goes two bytes on, because the byte between
                    // U and V is a luma sample that belongs to the other plane.
                    s[pl.bytes == 2 ? 2 * k : k] = Code(static_cast<int32_t>(p), k, x, y, clip);
                }
            }
        }
    }
    return pic;
}

struct Box {
    int32_t left, right, top, bottom;
};

// Centres the box by deriving right and bottom from left and top, so the box can be larger than
// the truncated size. At 97x61 and progress 0.013 growing, th is 0, yet top is 30 and bottom 31,
// which leaves one row.
Box ModelBox(Layout layout, int32_t w, int32_t h, float p, bool grow) {
    const int32_t tw = static_cast<int32_t>(static_cast<double>(w) * p);
    const int32_t th = static_cast<int32_t>(static_cast<double>(h) * p);
    int32_t left = grow ? (w - tw) / 2 : tw / 2;
    int32_t top = grow ? (h - th) / 2 : th / 2;
    // Rounding left and top down to even moves both edges outward. In 4:2:0 at 160x90 and progress
    // 0.8, top goes from 9 to 8 and bottom from 81 to 82, so the box has 74 rows instead of 72.
    // With even picture sizes the right and bottom edges are then even as well.
    if (layout == Layout::kYuv422 || layout == Layout::kYuv420p) left &= ~1;
    if (layout == Layout::kYuv420p) top &= ~1;
    return {left, w - left, top, h - top};
}

// Gives the share of the ring's colour at a pixel, from 0 to 255. x, y and the box are in whole
// pixels even when the caller works on a chroma plane. The inside of the box gets 0, so the ring
// changes only pixels of the outer clip.
int32_t Weight(int32_t x, int32_t y, Box b, int32_t ring, const std::string& style) {
    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return 0;
    // An empty box has no ring. Without this test the distances below would still draw one around
    // the point or line where its edges meet.
    if (b.right <= b.left || b.bottom <= b.top) return 0;
    if (style == "shadow") {
        const bool cast =
            x - ring >= b.left && x - ring < b.right && y - ring >= b.top && y - ring < b.bottom;
        // The shadow is the box moved right and down by the ring's width, at about half strength.
        // Only the part not hidden by the box itself remains.
        return cast ? 128 : 0;
    }
    // The largest of the four distances counts, so the ring has square corners, and d is 1 on the
    // pixels touching the box. A soft ring of width 6 falls from 255 * 6 / 6 = 255 at d = 1 to 255
    // * 1 / 6 = 42 at d = 6.
    int32_t d = b.left - x;
    d = std::max(d, x - (b.right - 1));
    d = std::max(d, b.top - y);
    d = std::max(d, y - (b.bottom - 1));
    if (d < 1 || d > ring) return 0;
    return style == "border" ? 255 : 255 * (ring + 1 - d) / ring;
}

// Truncates the size of the move, so rounding favours the old byte in both directions. Byte 200
// toward colour 32 at weight 128 moves by 168 * 128 / 255 = 84 and gives 116; weight 255 lands
// exactly on the colour.
uint8_t Blend(uint8_t byte, int32_t colour, int32_t w) {
    const int32_t diff = colour - byte;
    const int32_t q = std::abs(diff) * w / 255;
    return static_cast<uint8_t>(byte + (diff >= 0 ? q : -q));
}

struct Ring {
    int32_t width = 0;
    std::string style = "border";
    uint8_t rgb[3] = {0xFF, 0x20, 0x80};  // unequal, so a swapped channel shows
};

// The colour of each plane's samples: RGB bytes, or limited-range BT.601 YUV.
std::vector<std::vector<int32_t>> Colours(Layout layout, const Ring& ring) {
    if (layout == Layout::kRgb || layout == Layout::kRgba) {
        // Three entries serve RGBA as well: Model blends as many bytes as the list holds, so alpha
        // keeps the outer clip's value.
        return {{ring.rgb[0], ring.rgb[1], ring.rgb[2]}};
    }
    // The default colour FF 20 80 gives y = 109.6, and from it Y = 110, U = 137 and V = 219. The
    // lists keep the order of PlanesOf, since Model picks them by plane index.
    const double r = ring.rgb[0], g = ring.rgb[1], b = ring.rgb[2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const int32_t Y = static_cast<int32_t>(std::lround(16 + y * 219 / 255));
    const int32_t U = static_cast<int32_t>(std::lround(128 + (b - y) / 1.772 * 224 / 255));
    const int32_t V = static_cast<int32_t>(std::lround(128 + (r - y) / 1.402 * 224 / 255));
    if (layout == Layout::kYuv422) return {{Y}, {U, V}};
    return {{Y}, {U}, {V}};
}

// Starts from a copy of the outer clip, scales the inner clip into the box plane by plane, then
// blends the ring over what is left outside. Bytes that neither step reaches must equal the outer
// clip's.
std::vector<uint8_t> Model(Layout layout, int32_t w, int32_t h, const std::vector<uint8_t>& outer,
                           const std::vector<uint8_t>& inner, float p, bool grow,
                           const Ring& ring) {
    std::vector<uint8_t> out = outer;
    const Box box = ModelBox(layout, w, h, p, grow);
    const std::vector<Plane> planes = PlanesOf(layout, w, h);
    const auto colours = Colours(layout, ring);
    for (size_t n = 0; n < planes.size(); ++n) {
        const Plane& pl = planes[n];
        // The division into samples loses nothing, because ModelBox has already put the edges on
        // the chroma grid. For 4:2:2 only the horizontal edges are halved.
        const Box b = {box.left / pl.sx, box.right / pl.sx, box.top / pl.sy, box.bottom / pl.sy};
        const int32_t bw = b.right - b.left, bh = b.bottom - b.top;
        const int32_t span = pl.bytes == 2 ? 3 : pl.bytes;
        // The bw > 0 test and r < bh come before the divisions in the body, so an empty box
        // divides by nothing and copies nothing.
        for (int32_t r = 0; bw > 0 && r < bh; ++r) {
            const uint32_t sy = (static_cast<uint32_t>(r) * (pl.height * 256u / bh)) >> 8;
            for (int32_t c = 0; c < bw; ++c) {
                // Truncating the step keeps the last column inside the source. For 642 samples
                // into a box of 238 the step is 164352 / 238 = 690, and column 237 reads sample
                // 237 * 690 >> 8 = 638.
                const uint32_t sx = (static_cast<uint32_t>(c) * (pl.width * 256u / bw)) >> 8;
                const uint8_t* s = &inner[pl.offset + sy * pl.pitch + sx * pl.step];
                uint8_t* d = &out[pl.offset + (b.top + r) * pl.pitch + (b.left + c) * pl.step];
                for (int32_t k = 0; k < span; ++k) {
                    if (pl.bytes != 2 || k != 1) d[k] = s[k];
                }
            }
        }
        for (int32_t y = 0; ring.width > 0 && y < pl.height; ++y) {
            for (int32_t x = 0; x < pl.width; ++x) {
                // A chroma sample takes the weight of the top left pixel it covers, measured
                // against the box in pixels rather than in samples.
                const int32_t wt = Weight(x * pl.sx, y * pl.sy, box, ring.width, ring.style);
                if (wt == 0) continue;
                uint8_t* d = &out[pl.offset + y * pl.pitch + x * pl.step];
                for (size_t k = 0; k < colours[n].size(); ++k) {
                    uint8_t* byte = d + (pl.bytes == 2 ? 2 * k : k);
                    *byte = Blend(*byte, colours[n][k], wt);
                }
            }
        }
    }
    return out;
}

class MltEnvironment : public ::testing::Environment {
  public:
    // MLT's memory pool; its slice threads start on first use. No module
    // is needed, so the factory (and its repository) is never set up.
    void SetUp() override { mlt_pool_init(); }
    void TearDown() override { mlt_pool_close(); }
};

// Registered during static initialisation, so it is in place before the tests run. googletest
// takes ownership of the environment and deletes it.
const ::testing::Environment* const g_mlt = ::testing::AddGlobalTestEnvironment(new MltEnvironment);

const char* Name(Layout layout) {
    switch (layout) {
        case Layout::kRgb:
            return "rgb";
        case Layout::kRgba:
            return "rgba";
        case Layout::kYuv422:
            return "yuv422";
        case Layout::kYuv420p:
            return "yuv420p";
    }
    return "?";
}

struct Case {
    Layout layout;
    int32_t width, height;
    float progress;
    bool grow;
    int32_t ring;
    const char* style;
};

// Odd sizes where the layout has them; boxes of a pixel or two, half the
// frame and nearly all of it; each style of ring, and a ring wider than
// the bands around the box.
const Case kCases[] = {
    {Layout::kRgb, 641, 361, 0.37f, true, 0, "border"},
    {Layout::kRgb, 97, 61, 0.013f, true, 4, "border"},
    {Layout::kRgb, 160, 90, 0.999f, false, 7, "soft"},
    {Layout::kRgba, 322, 181, 0.5f, false, 0, "border"},
    {Layout::kRgba, 99, 57, 0.61f, true, 5, "shadow"},
    {Layout::kYuv422, 642, 361, 0.37f, true, 0, "border"},
    {Layout::kYuv422, 98, 61, 0.02f, false, 3, "border"},
    {Layout::kYuv422, 160, 91, 0.75f, true, 6, "soft"},
    {Layout::kYuv422, 64, 36, 0.95f, true, 20, "shadow"},
    {Layout::kYuv420p, 640, 360, 0.37f, true, 0, "border"},
    {Layout::kYuv420p, 98, 62, 0.02f, false, 3, "soft"},
    {Layout::kYuv420p, 160, 90, 0.8f, true, 5, "border"},
    {Layout::kYuv420p, 64, 36, 0.5f, false, 9, "shadow"},
};

// Names other than soft and shadow become the border bits here, whereas Weight treats an unknown
// name as soft. A new style therefore has to be added to both functions.
uint32_t StyleBits(const std::string& style) {
    if (style == "soft") return 0x20u;
    if (style == "shadow") return 0x40u;
    return 0x10u;
}

TEST(MltPicture, EveryLayoutMatchesTheModelOnAnySliceCount) {
    for (const Case& c : kCases) {
        const std::vector<uint8_t> a = Coded(c.layout, c.width, c.height, 0);
        const std::vector<uint8_t> b = Coded(c.layout, c.width, c.height, 1);
        // The clip that gets scaled into the box is the incoming one, b, when the box grows, and
        // the outgoing one, a, when it shrinks.
        const std::vector<uint8_t>& outer = c.grow ? a : b;
        const std::vector<uint8_t>& inner = c.grow ? b : a;
        Ring ring;
        ring.width = c.ring;
        ring.style = c.style;
        const std::vector<uint8_t> want =
            Model(c.layout, c.width, c.height, outer, inner, c.progress, c.grow, ring);
        for (int32_t slices : {1, 2, 5, 8}) {
            // Prefilled with a fixed byte so that a row left out between two slices shows up as a
            // difference.
            std::vector<uint8_t> got(want.size(), 0xA5);
            qvmlt::Composition job = {
                c.layout,
                c.width,
                c.height,
                got.data(),
                outer.data(),
                inner.data(),
                qv::ComputeBox(c.width, c.height, c.progress,
                               c.grow ? qv::Direction::kGrow : qv::Direction::kShrink),
                qvmlt::Decoration{c.ring, StyleBits(c.style), 0xFF, 0x20, 0x80, false},
                slices};
            ASSERT_EQ(qvmlt::ComposePicture(job), 1) << Name(c.layout);
            // Looks for the first wrong byte instead of comparing the vectors, so a failure prints
            // one offset and not two whole pictures.
            size_t first = 0;
            while (first < want.size() && got[first] == want[first]) ++first;
            EXPECT_EQ(first, want.size())
                << Name(c.layout) << " " << c.width << "x" << c.height << " progress " << c.progress
                << (c.grow ? " grow" : " shrink") << " ring " << c.ring << " " << c.style << ", "
                << slices << " slices: first wrong byte " << first;
        }
    }
}

TEST(MltPicture, PicturesOutsideTheRoadsAreRefusedUntouched) {
    struct Refused {
        Layout layout;
        int32_t width, height;
    };
    // No whole chroma pair in an odd YUV column; a packed row beyond the
    // renderer's 16-bit pitch.
    const Refused kRefused[] = {{Layout::kYuv422, 641, 360},  {Layout::kYuv420p, 640, 361},
                                {Layout::kYuv420p, 641, 360}, {Layout::kRgba, 16384, 2},
                                {Layout::kRgb, 21846, 2},     {Layout::kRgb, 0, 10}};
    for (const Refused& r : kRefused) {
        EXPECT_FALSE(qvmlt::CanCompose(r.layout, r.width, r.height)) << Name(r.layout);
        const size_t n = qvmlt::PictureBytes(r.layout, r.width, r.height);
        // The extra byte keeps out non-empty even for a picture of no bytes, and it exposes a
        // write just past the end.
        std::vector<uint8_t> in(n, 1), out(n + 1, 0xA5);
        qvmlt::Composition job = {r.layout,
                                  r.width,
                                  r.height,
                                  out.data(),
                                  in.data(),
                                  in.data(),
                                  qv::ComputeBox(r.width, r.height, 0.5f, qv::Direction::kGrow),
                                  qvmlt::Decoration{},
                                  4};
        EXPECT_EQ(qvmlt::ComposePicture(job), 0) << Name(r.layout) << " " << r.width;
        EXPECT_EQ(std::vector<uint8_t>(n + 1, 0xA5), out) << Name(r.layout) << " written";
    }
    // The widest rows that still fit 16 bits: 16383 * 4 = 65532 and 21845 * 3 = 65535. The refused
    // widths, one pixel more, need 65536 and 65538 bytes.
    EXPECT_TRUE(qvmlt::CanCompose(Layout::kRgba, 16383, 2));
    EXPECT_TRUE(qvmlt::CanCompose(Layout::kRgb, 21845, 2));
}

// The 4:2:2 rows (row copies chosen by the CPU flags, tables) against the
// plain reference, under every kernel set down to none.
TEST(MltPicture, Yuv422RowsMatchThePlainReferenceUnderEveryCpuMask) {
    const uint32_t saved = qv::MaskCpuFlags(qv::kCpuAll);
    const uint32_t kMasks[] = {qv::kCpuAll, qv::kCpuSse2 | qv::kCpuSsse3, qv::kCpuSse2, 0u};
    for (uint32_t mask : kMasks) {
        qv::MaskCpuFlags(mask);
        for (const auto& size : {std::make_pair(642, 361), std::make_pair(130, 7)}) {
            const int32_t w = size.first, h = size.second;
            const std::vector<uint8_t> a = Coded(Layout::kYuv422, w, h, 0);
            const std::vector<uint8_t> b = Coded(Layout::kYuv422, w, h, 1);
            for (float p : {0.004f, 0.3f, 0.5f, 0.97f}) {
                const qv::BoxRect box =
                    qv::SnapBoxToChroma(qv::ComputeBox(w, h, p, qv::Direction::kGrow), w, h, false);
                std::vector<uint8_t> plain(a.size()), rows(a.size());
                const size_t pitch = static_cast<size_t>(w) * 2;
                qv::ComposeYuv422Plain({plain.data(), a.data(), b.data(), w, h, pitch}, box);
                // The tables belong to this test and stay alive until the last range of rows has
                // been written from the plan.
                std::vector<uint32_t> tables(qv::Yuv422TableEntries(w));
                qv::Yuv422Plan plan;
                ASSERT_EQ(qv::PrepareYuv422({rows.data(), a.data(), b.data(), w, h, pitch}, box,
                                            tables.data(), &plan),
                          1);
                // In three ranges, as slices would write them.
                qv::ComposeYuv422Rows(plan, 0, h / 3);
                // The cuts need not be even. For 7 rows they fall at 2 and 3, so the ranges hold
                // 2, 1 and 4 rows and together cover each row once.
                qv::ComposeYuv422Rows(plan, h / 3, h / 2);
                qv::ComposeYuv422Rows(plan, h / 2, h);
                EXPECT_EQ(plain, rows) << "mask " << mask << " " << w << "x" << h << " " << p;
            }
        }
    }
    qv::MaskCpuFlags(saved);
}

}  // namespace
