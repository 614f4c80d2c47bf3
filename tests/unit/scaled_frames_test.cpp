// Whole frames through the export against the reference model, under every
// CPU mask: random frames and regions, every class of progress, both
// directions. Clips are read-only and every frame ends at the region's last
// pixel byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "plugin/effect_api.h"
#include "render/cpu.h"
#include "tests/support/frame_request.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference_model.h"

namespace {

// Each of the 240 rounds draws one request, has the model render the expected bytes once, then
// sends the same frame through krDLLApplyEffect under four CPU masks. The comparison spans the
// whole output buffer, so a stray write outside the region fails as well as a wrong pixel inside
// it.
TEST(ScaledFrames, MatchTheReferenceModelUnderEveryCpuMask) {
    std::mt19937 rng(424242);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    const float fixedProgress[] = {0.0f,   -0.0f, std::nanf(""), 1.0f, ProgressFromBits(kPBelow1),
                                   0.001f, 0.1f,  0.25f,         0.5f, 0.75f,
                                   0.9f,   0.999f};
    int context = 0;
    for (int i = 0; i < 240; ++i) {
        RefRequest q{};
        q.nWidth = pick(1, 800);
        // Caps the region at 24000 pixels: width 800 allows 30 rows, while width 1 is held to 800
        // rows.
        q.nHeight = pick(1, std::max(1, std::min(800, 24000 / q.nWidth)));
        q.nLeft = pick(0, 5);
        q.nTop = pick(0, 3);
        q.biWidth = q.nLeft + q.nWidth + pick(0, 4);
        // Even rounds walk the twelve fixed values, so i = 0 to 22 covers them once and i = 24
        // starts again.
        q.fProgress = i % 2 == 0 ? fixedProgress[(i / 2) % 12]
                                 : std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
        // Flips every 24 rounds, one full walk of the fixed values, so each of them meets both
        // directions.
        q.dwFlags = (i / 24) % 2 == 0 ? EFF_DIR_GROW : EFF_DIR_SHRINK;
        SCOPED_TRACE(::testing::Message()
                     << "case " << i << ": biWidth " << q.biWidth << " region " << q.nLeft << ","
                     << q.nTop << " " << q.nWidth << "x" << q.nHeight << " progress " << q.fProgress
                     << (q.dwFlags == EFF_DIR_GROW ? " grow" : " shrink"));

        RegionFrames frames(q, rng);
        GuardedBuffer &a = frames.a, &b = frames.b, &out = frames.out;
        const size_t size = frames.size;
        // Starts from the output's own bytes, so whatever the model leaves alone must also survive
        // the plug-in's call.
        std::vector<uint8_t> expected(out.data(), out.data() + size);
        ASSERT_EQ(RefRender(q, a.data(), b.data(), expected.data()), 1);
        a.SetReadOnly(true);
        b.SetReadOnly(true);

        BITMAPINFOHEADER header{};
        header.biWidth = q.biWidth;
        EffFrame f;
        FillRequestFrame(&f, q, &header, out.data(), a.data(), b.data());
        // The scaler's kernel sets, from none to every one this CPU has.
        const uint32_t masks[] = {0, qv::kCpuSse2, qv::kCpuSse2 | qv::kCpuSsse3, qv::kCpuAll};
        const std::vector<uint8_t> before(out.data(), out.data() + size);
        for (uint32_t mask : masks) {
            SCOPED_TRACE(::testing::Message() << "CPU mask 0x" << std::hex << mask);
            // Without this restore, a mask whose render wrote nothing would pass on the previous
            // mask's pixels.
            std::memcpy(out.data(), before.data(), size);
            qv::MaskCpuFlags(mask);
            const int32_t result = krDLLApplyEffect(&context, &f, nullptr);
            // Lifted before the assertions, since a failing ASSERT returns at once and would leave
            // the mask set for later tests.
            qv::MaskCpuFlags(qv::kCpuAll);
            ASSERT_EQ(result, 1);
            ASSERT_EQ(std::memcmp(out.data(), expected.data(), size), 0);
        }
    }
}

}  // namespace
