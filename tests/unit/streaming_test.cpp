// Output frames too large for the caches go out with streaming stores: the
// streamed composition must be byte for byte the cached one, and a large
// frame through the export must be what the reference model renders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "plugin/effect_api.h"
#include "render/box_transition.h"
#include "render/row_copy.h"
#include "tests/support/frame_request.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference_model.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QV_POISON(p, n) ((void)(p), (void)(n))
#define QV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// One copy of n bytes from `from` to a destination dstLead bytes past a
// 32-byte boundary, with sentinels around it, against the plain bytes.
void ExpectCopied(const uint8_t* from, size_t n, size_t dstLead, bool streamed, std::mt19937& rng) {
    std::vector<uint8_t> buffer(n + 96);
    FillBytes(buffer.data(), buffer.size(), rng);
    const uintptr_t base = reinterpret_cast<uintptr_t>(buffer.data());
    const size_t at = size_t((32 - base % 32) % 32) + dstLead;
    std::vector<uint8_t> want(buffer);
    for (size_t i = 0; i < n; ++i) want[at + i] = from[i];
    SCOPED_TRACE(::testing::Message() << (streamed ? "StreamCopy" : "CopyRow") << " of " << n
                                      << " bytes, source " << reinterpret_cast<uintptr_t>(from) % 32
                                      << " and destination " << dstLead << " past 32");
    if (streamed) {
        qv::StreamCopy(buffer.data() + at, from, n, qv::CpuFlags());
        qv::StreamFence();
    } else {
        qv::CopyRow(buffer.data() + at, from, n, qv::CpuFlags());
    }
    ASSERT_EQ(buffer, want);
}

// Both row copies against memcpy: every length up to 64 and 32 lengths in
// a row at three sizes, so that a source ending at a guard page (a read past
// its end faults) takes every alignment within 32 bytes, and the destination
// every alignment too. The same from heap memory at 16 starting offsets,
// where the sanitizers see any read outside the source.
TEST(RowCopies, MatchMemcpyAtEveryAlignment) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 64; ++n) lengths.push_back(n);
    for (size_t base : {128u, 1000u, 11500u}) {
        for (size_t r = 0; r < 32; ++r) lengths.push_back(base + r);
    }
    std::mt19937 rng(31);
    for (size_t n : lengths) {
        GuardedBuffer guarded(n);
        FillBytes(guarded.data(), n, rng);
        guarded.SetReadOnly(true);
        std::vector<uint8_t> heap(n + 48);
        FillBytes(heap.data(), heap.size(), rng);
        for (int streamed = 0; streamed < 2; ++streamed) {
            for (size_t dstLead = 0; dstLead < 32; ++dstLead) {
                ExpectCopied(guarded.data(), n, dstLead, streamed != 0, rng);
                if (HasFatalFailure()) return;
            }
            for (size_t srcLead = 0; srcLead < 16; ++srcLead) {
                // Only the n bytes are addressable for the sanitizer.
                const uint8_t* from = heap.data() + 16 + srcLead;
                QV_POISON(heap.data(), 16 + srcLead);
                QV_POISON(from + n, heap.size() - 16 - srcLead - n);
                for (size_t dstLead : {0u, 5u, 16u, 27u}) {
                    ExpectCopied(from, n, dstLead, streamed != 0, rng);
                }
                QV_UNPOISON(heap.data(), heap.size());
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Random regions, pitches (half of them multiples of 32 or of 64, where the
// box rows stream too), frame placements and boxes of every progress class, 3- and
// 4-byte pixels, also composed over the outer clip itself. Frames end at
// their last pixel byte.
TEST(StreamedComposition, MatchesTheCachedComposition) {
    if (!qv::StreamHaveStores(qv::CpuFlags())) {
        GTEST_SKIP() << "no streaming stores on this CPU";
    }
    std::mt19937 rng(8675309);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    for (int i = 0; i < 300; ++i) {
        const int32_t width = pick(1, 700);
        const int32_t height = pick(1, 40);
        const int32_t bpp = (i / 2) % 2 == 0 ? 3 : 4;
        size_t pitch = size_t(width) * bpp + size_t(pick(0, 9));
        if (i % 4 == 0) pitch = (size_t(width) * bpp + 63) / 64 * 64;
        if (i % 4 == 2) pitch = (size_t(width) * bpp + 31) / 32 * 32;
        const float progress = std::uniform_real_distribution<float>(0.001f, 0.999f)(rng);
        const uint32_t dir = i % 3 == 0 ? EFF_DIR_SHRINK : EFF_DIR_GROW;
        const qv::BoxRect box =
            qv::ComputeBox(width, height, progress,
                           dir == EFF_DIR_SHRINK ? qv::Direction::kShrink : qv::Direction::kGrow);
        const bool inPlace = i % 5 == 0;
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << width << "x" << height << "x"
                                          << bpp << " pitch " << pitch << " progress " << progress
                                          << (dir == EFF_DIR_GROW ? " grow" : " shrink")
                                          << (inPlace ? " in place" : ""));
        const size_t size = size_t(height - 1) * pitch + size_t(width) * bpp;
        GuardedBuffer outer(size + size_t(pick(0, 63)));
        GuardedBuffer inner(size);
        GuardedBuffer out(size + size_t(pick(0, 63)));
        FillBytes(outer.data(), outer.size(), rng);
        FillBytes(inner.data(), size, rng);
        FillBytes(out.data(), out.size(), rng);
        // Frames start at varying offsets within a cache line.
        uint8_t* outerStart = outer.data() + (outer.size() - size);
        uint8_t* dst = inPlace ? outerStart : out.data() + (out.size() - size);
        std::vector<uint8_t> expected(dst, dst + size);
        const std::vector<uint8_t> outerCopy(outerStart, outerStart + size);
        const qv::BoxFrame cached = {
            bpp,          expected.data(), inPlace ? expected.data() : outerCopy.data(),
            inner.data(), width,           height,
            pitch};
        ASSERT_EQ(qv::ComposeBoxFrame(cached, box, qv::ComposeOptions{}), 1);
        inner.SetReadOnly(true);
        const qv::BoxFrame streamed = {bpp, dst, outerStart, inner.data(), width, height, pitch};
        ASSERT_EQ(qv::ComposeBoxFrame(streamed, box, qv::ComposeOptions{true, 1}), 1);
        ASSERT_EQ(std::memcmp(dst, expected.data(), size), 0);
    }
}

// Frames of 2048 x 1400 (8.6 MB) take the streaming road through the
// export: every progress class and both end points, both directions, a
// region inside the frame and the output on the outer clip itself.
TEST(StreamedComposition, LargeFramesMatchTheReferenceModel) {
    struct Case {
        float progress;
        uint32_t dir;
        int32_t left, top;
        bool onOuter;
    };
    const Case cases[] = {
        {0.1f, EFF_DIR_GROW, 0, 0, false},
        {0.5f, EFF_DIR_GROW, 0, 0, false},
        {0.9f, EFF_DIR_GROW, 3, 1, false},
        {0.3f, EFF_DIR_SHRINK, 0, 0, false},
        {0.75f, EFF_DIR_SHRINK, 5, 2, false},
        {0.6f, EFF_DIR_GROW, 0, 0, true},
        {0.4f, EFF_DIR_SHRINK, 1, 0, true},
        // The end points are streamed copies of one clip.
        {0.0f, EFF_DIR_GROW, 0, 0, false},
        {1.0f, EFF_DIR_SHRINK, 2, 1, false},
    };
    std::mt19937 rng(5);
    int context = 0;
    for (const Case& c : cases) {
        RefRequest q{};
        q.biWidth = 2048;
        q.nLeft = c.left;
        q.nTop = c.top;
        q.nWidth = 2048 - c.left - 2;
        q.nHeight = 1400 - c.top;
        q.fProgress = c.progress;
        q.dwFlags = c.dir;
        SCOPED_TRACE(::testing::Message()
                     << "progress " << c.progress << (c.dir == EFF_DIR_GROW ? " grow" : " shrink")
                     << " region at " << c.left << "," << c.top
                     << (c.onOuter ? ", output on the outer clip" : ""));
        RegionFrames frames(q, rng);
        GuardedBuffer &a = frames.a, &b = frames.b, &out = frames.out;
        const size_t size = frames.size;
        // The outer clip is A when growing, B when shrinking.
        GuardedBuffer& outer = c.dir == EFF_DIR_GROW ? a : b;
        uint8_t* target = c.onOuter ? outer.data() : out.data();
        std::vector<uint8_t> expected(target, target + size);
        const std::vector<uint8_t> aCopy(a.data(), a.data() + size);
        const std::vector<uint8_t> bCopy(b.data(), b.data() + size);
        ASSERT_EQ(RefRender(q, aCopy.data(), bCopy.data(), expected.data()), 1);
        if (!c.onOuter) {
            a.SetReadOnly(true);
            b.SetReadOnly(true);
        }
        BITMAPINFOHEADER header{};
        header.biWidth = q.biWidth;
        EffFrame f;
        FillRequestFrame(&f, q, &header, target, a.data(), b.data());
        ASSERT_EQ(krDLLApplyEffect(&context, &f, nullptr), 1);
        ASSERT_EQ(std::memcmp(target, expected.data(), size), 0);
    }
}

}  // namespace
