// The renderer core's composition entry as other hosts call it: frames of
// 1 to 4 bytes a pixel with pitches of their own, refused beyond the limits
// its declaration gives (never truncated), and the prepared plan's slices
// written by threads of the host's own, in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "render/box_transition.h"
#include "tests/support/guarded_buffer.h"

namespace {

struct Pictures {
    int32_t bpp, width, height;
    size_t pitch;
    std::vector<uint8_t> outer, inner, dst;
    Pictures(int32_t b, int32_t w, int32_t h, size_t p, uint32_t seed)
        : bpp(b), width(w), height(h), pitch(p) {
        const size_t bytes = h > 0 ? static_cast<size_t>(h) * p + static_cast<size_t>(w) * b : 1;
        std::mt19937 rng(seed);
        for (auto* v : {&outer, &inner, &dst}) {
            v->resize(bytes);
            for (uint8_t& x : *v) x = static_cast<uint8_t>(rng());
        }
    }
    qv::BoxFrame Frame() {
        return {bpp, dst.data(), outer.data(), inner.data(), width, height, pitch};
    }
};

// The frame as the transition shows it, pixel by pixel: the outer clip
// around the box; in the box, destination pixel (c, r) of the box takes the
// inner clip's pixel (c * sx / 256, r * sy / 256), sx = width * 256 / box
// width truncated (and so for rows); nothing else written.
std::vector<uint8_t> Model(const Pictures& p, qv::BoxRect box) {
    std::vector<uint8_t> out = p.dst;
    const int64_t bw = box.boxRight - box.boxLeft, bh = box.boxBottom - box.boxTop;
    for (int64_t r = 0; r < p.height; ++r) {
        for (int64_t c = 0; c < p.width; ++c) {
            const bool inBox =
                c >= box.boxLeft && c < box.boxRight && r >= box.boxTop && r < box.boxBottom;
            const uint8_t* from = p.outer.data() + r * p.pitch + c * p.bpp;
            if (inBox) {
                const int64_t sx = (int64_t{p.width} * 256) / bw,
                              sy = (int64_t{p.height} * 256) / bh;
                const int64_t col = ((c - box.boxLeft) * sx) >> 8,
                              row = ((r - box.boxTop) * sy) >> 8;
                from = p.inner.data() + row * p.pitch + col * p.bpp;
            }
            std::memcpy(out.data() + r * p.pitch + c * p.bpp, from, static_cast<size_t>(p.bpp));
        }
    }
    return out;
}

constexpr qv::Direction kGrow = qv::Direction::kGrow;
constexpr qv::Direction kShrink = qv::Direction::kShrink;

// Beyond the limits nothing is written and the result is 0: a pitch of
// 65536 or more is not taken modulo 2^16, a row longer than the pitch does
// not overrun the next, a box outside the frame is not clipped.
TEST(Compose, FramesBeyondTheLimitsAreRefusedUntouched) {
    struct Case {
        const char* name;
        int32_t bpp, width, height;
        size_t pitch;
        qv::BoxRect box;  // all zero: the box at progress 0.5, growing
    };
    const Case cases[] = {
        {"pitch 65536", 3, 100, 3, 65536, {}},
        {"pitch 70000", 1, 100, 2, 70000, {}},
        {"rows longer than the pitch", 3, 10, 4, 29, {}},
        {"no bytes a pixel", 0, 10, 4, 40, {}},
        {"five bytes a pixel", 5, 10, 4, 50, {}},
        {"wider than the scaler's source", 1, 65537, 1, 0, {}},
        {"taller than the scaler's source", 1, 1, 65537, 1, {}},
        {"negative width", 3, -4, 4, 12, {1, 2, 1, 2}},
        {"box past the right edge", 3, 10, 4, 32, {2, 11, 1, 3}},
        {"box left of the frame", 3, 10, 4, 32, {-1, 5, 1, 3}},
        {"box upside down", 3, 10, 4, 32, {2, 8, 3, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Pictures p(k.bpp, std::max(k.width, 1), std::max(k.height, 1), k.pitch, 7);
        p.width = k.width;
        const std::vector<uint8_t> before = p.dst;
        const bool given = k.box.boxRight != 0 || k.box.boxBottom != 0;
        const qv::BoxRect box =
            given ? k.box : qv::ComputeBox(std::max(k.width, 0), k.height, 0.5f, kGrow);
        EXPECT_FALSE(qv::ComposeFits(p.Frame(), box));
        EXPECT_EQ(qv::ComposeBoxFrame(p.Frame(), box, qv::ComposeOptions{}), 0);
        static qv::ComposePlan plan;
        EXPECT_EQ(qv::PrepareCompose(p.Frame(), box, 4, false, &plan), 0);
        EXPECT_TRUE(p.dst == before) << "written although refused";
    }
}

// Right at the limits every pixel is where the model puts it, and the
// padding after each row is left alone.
TEST(Compose, FramesAtTheLimitsMatchTheModel) {
    struct Case {
        int32_t bpp, width, height;
        size_t pitch;
        float progress;
        qv::Direction direction;
    };
    const Case cases[] = {
        {3, 21845, 3, 65535, 0.5f, kGrow},  // the longest row a 16-bit pitch holds
        {1, 65535, 2, 65535, 0.3f, kShrink}, {4, 16383, 3, 65535, 0.7f, kGrow},
        {1, 1, 65536, 1, 0.5f, kGrow},  // the most rows a 16-bit row index reaches
        {2, 641, 361, 1290, 0.37f, kGrow},   {3, 5, 3, 16, 0.1f, kGrow},  // a one-pixel box
        {4, 7, 5, 28, 0.999f, kShrink},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.width << "x" << k.height << "x" << k.bpp << " pitch " << k.pitch);
        Pictures p(k.bpp, k.width, k.height, k.pitch, 11);
        const qv::BoxRect box = qv::ComputeBox(k.width, k.height, k.progress, k.direction);
        const std::vector<uint8_t> want = Model(p, box);
        ASSERT_EQ(qv::ComposeBoxFrame(p.Frame(), box, qv::ComposeOptions{}), 1);
        EXPECT_TRUE(p.dst == want);
    }
}

// A host with threads of its own prepares the plan once and writes its
// slices in whatever order and on whatever threads it likes; the pool's
// threads, up to 64 and beyond, do the same through the one entry. Asking
// for more slices than the plan holds gives the most it holds.
TEST(Compose, SlicesOnAnyThreadsInAnyOrderGiveTheSameBytes) {
    struct Case {
        int32_t bpp, width, height;
        size_t extraPitch;
        float progress;
        qv::Direction direction;
    };
    const Case cases[] = {
        {3, 301, 257, 1, 0.45f, kGrow}, {4, 200, 300, 0, 0.6f, kShrink},
        {1, 97, 129, 3, 0.2f, kGrow},   {2, 64, 1000, 0, 0.8f, kShrink},
        {3, 40, 3, 0, 0.5f, kGrow},
    };
    for (const Case& k : cases) {
        const size_t pitch = static_cast<size_t>(k.width) * k.bpp + k.extraPitch;
        const qv::BoxRect box = qv::ComputeBox(k.width, k.height, k.progress, k.direction);
        Pictures model(k.bpp, k.width, k.height, pitch, 23);
        const std::vector<uint8_t> want = Model(model, box);
        for (const int32_t slices : {1, 2, 3, 7, 64, 500}) {
            SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height << "x" << k.bpp << ", "
                                              << slices << " slices");
            Pictures p(k.bpp, k.width, k.height, pitch, 23);
            static qv::ComposePlan plan;
            ASSERT_EQ(qv::PrepareCompose(p.Frame(), box, slices, false, &plan), 1);
            const int32_t n = qv::ComposeSliceCount(&plan);
            EXPECT_GE(n, 1);
            EXPECT_LE(n, std::min<int32_t>({slices, qv::kMaxSlices, k.height}));
            // Every other slice on a thread of its own, the rest here, last first.
            std::vector<std::thread> threads;
            for (int32_t s = 0; s < n; s += 2) {
                threads.emplace_back([s] { qv::ComposeSlice(&plan, s); });
            }
            for (int32_t s = n % 2 == 0 ? n - 1 : n - 2; s >= 1; s -= 2) {
                qv::ComposeSlice(&plan, s);
            }
            for (auto& t : threads) t.join();
            EXPECT_TRUE(p.dst == want) << "prepared slices";

            Pictures pooled(k.bpp, k.width, k.height, pitch, 23);
            qv::ComposeOptions options;
            options.threads = slices;
            ASSERT_EQ(qv::ComposeBoxFrame(pooled.Frame(), box, options), 1);
            EXPECT_TRUE(pooled.dst == want) << "on the pool";
        }
    }
}

}  // namespace
