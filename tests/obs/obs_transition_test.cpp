// The OBS transition in the real libobs: the module loaded from the build
// folder, frames rendered by OBS and read back, compared with the renderer
// core's composition of the same pictures (ComputeBox and ComposeBoxFrame
// called here directly) and, for the ring, with literal bytes.
#include <gtest/gtest.h>
#include <obs.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/box_transition.h"
#include "render/decoration.h"
#include "tests/obs/obs_harness.h"

using qvobstest::Target;

namespace {

constexpr const char* kId = "quorvandine_transition";

struct Size {
    uint32_t cx, cy;
};

std::vector<uint8_t> RandomPicture(Size s, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(static_cast<size_t>(s.cx) * s.cy * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        const uint32_t v = rng();
        p[i] = static_cast<uint8_t>(v);
        p[i + 1] = static_cast<uint8_t>(v >> 8);
        p[i + 2] = static_cast<uint8_t>(v >> 16);
        p[i + 3] = 0xFF;
    }
    return p;
}

std::vector<uint8_t> FlatPicture(Size s, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> p(static_cast<size_t>(s.cx) * s.cy * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = b;
        p[i + 1] = g;
        p[i + 2] = r;
        p[i + 3] = 0xFF;
    }
    return p;
}

// The core's frame at progress p: clip A alone at 0, B alone at 1, else the
// box with the outer clip around it and the inner one scaled into it.
std::vector<uint8_t> CoreFrame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                               Size s, float p, qv::Direction d, qv::BoxRect* boxOut = nullptr) {
    if (boxOut != nullptr) *boxOut = qv::BoxRect{0, 0, 0, 0};
    if (!(p > 0.0f)) return a;
    if (p >= 1.0f) return b;
    std::vector<uint8_t> out(a.size());
    const bool grow = d == qv::Direction::kGrow;
    const qv::BoxFrame frame = {4,
                                out.data(),
                                grow ? a.data() : b.data(),
                                grow ? b.data() : a.data(),
                                static_cast<int32_t>(s.cx),
                                static_cast<int32_t>(s.cy),
                                static_cast<size_t>(s.cx) * 4};
    const qv::BoxRect box = qv::ComputeBox(frame.width, frame.height, p, d);
    if (boxOut != nullptr) *boxOut = box;
    EXPECT_EQ(qv::ComposeBoxFrame(frame, box, qv::ComposeOptions()), 1);
    return out;
}

// How many pixels differ, and where the first one is.
::testing::AssertionResult SameFrame(const std::vector<uint8_t>& got,
                                     const std::vector<uint8_t>& want, Size s, size_t bpp = 4) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "frame of " << got.size() << " bytes, want "
                                             << want.size();
    }
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.size(); i += bpp) {
        if (std::memcmp(&got[i], &want[i], bpp) != 0) {
            if (differing++ == 0) first = i / bpp;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    const size_t x = first % s.cx, y = first / s.cx, i = first * bpp;
    char bytes[96];
    std::snprintf(bytes, sizeof bytes, "got %02x %02x %02x %02x, want %02x %02x %02x %02x",
                  got[i], got[i + 1], got[i + 2], got[i + 3], want[i], want[i + 1], want[i + 2],
                  want[i + 3]);
    return ::testing::AssertionFailure() << differing << " of " << s.cx * s.cy
                                         << " pixels differ; the first at (" << x << ", " << y
                                         << "): " << bytes;
}

obs_source_t* NewTransition(const char* direction, const char* easing = "linear",
                            bool reverse = false) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "direction", direction);
    obs_data_set_string(settings, "easing", easing);
    obs_data_set_bool(settings, "reverse", reverse);
    obs_source_t* tr = obs_source_create_private(kId, "quorvandine", settings);
    obs_data_release(settings);
    return tr;
}

// Studio Mode's road: the programme on A, B started in manual mode, the
// time then set by hand (no torque: each time applies on the next tick).
void StartManual(obs_source_t* tr, obs_source_t* a, obs_source_t* b, float torque = 0.0f,
                 float clamp = 0.0f) {
    obs_transition_set(tr, a);
    obs_transition_set_manual_torque(tr, torque, clamp);
    ASSERT_TRUE(obs_transition_start(tr, OBS_TRANSITION_MODE_MANUAL, 0, b));
}

struct Scene {
    Size size;
    std::vector<uint8_t> a, b;
    obs_source_t* srcA;
    obs_source_t* srcB;
    Scene(Size s, uint32_t seed) : size(s), a(RandomPicture(s, seed)), b(RandomPicture(s, seed + 1)) {
        srcA = qvobstest::CreatePicture("A", s.cx, s.cy, a);
        srcB = qvobstest::CreatePicture("B", s.cx, s.cy, b);
    }
    ~Scene() {
        obs_source_release(srcA);
        obs_source_release(srcB);
    }
};

// The sweep of one size and direction: the frame at each time equals the
// core's at that progress (linear easing).
void Sweep(Size s, const char* direction, const std::vector<float>& times) {
    SCOPED_TRACE(std::to_string(s.cx) + "x" + std::to_string(s.cy) + " " + direction);
    const qv::Direction d =
        std::strcmp(direction, "grow") == 0 ? qv::Direction::kGrow : qv::Direction::kShrink;
    Scene scene(s, s.cx * 7 + s.cy);
    obs_source_t* tr = NewTransition(direction);
    ASSERT_NE(tr, nullptr);
    StartManual(tr, scene.srcA, scene.srcB);
    for (float t : times) {
        const auto got = qvobstest::TransitionFrame(tr, t, Target{s.cx, s.cy});
        EXPECT_TRUE(SameFrame(got, CoreFrame(scene.a, scene.b, s, t, d), s)) << "t = " << t;
    }
    obs_source_release(tr);
}

std::vector<float> EvenTimes(int n) {
    std::vector<float> times;
    for (int k = 0; k < n; ++k) times.push_back(static_cast<float>(k) / static_cast<float>(n));
    for (float t : {0.0005f, 1.0f / 3.0f, 0.9995f}) times.push_back(t);
    return times;
}

TEST(ObsFrames, EqualTheCoreOverASweepAtOddSizes) {
    for (Size s : {Size{1281, 719}, Size{640, 360}}) {
        for (const char* d : {"grow", "shrink"}) Sweep(s, d, EvenTimes(40));
    }
}

TEST(ObsFrames, EqualTheCoreAt4K) {
    for (const char* d : {"grow", "shrink"}) Sweep(Size{3840, 2160}, d, {0.013f, 0.5f, 0.871f});
}

// Easing and reverse, each checked by its boxes: ease-in-out at t is
// 2t^2 below a half; reverse plays the transition from B to A backwards,
// the parts swapped and the time 1 - t.
TEST(ObsFrames, EasingAndReverseMoveTheBoxAsTheirCurves) {
    const Size s{640, 360};
    Scene scene(s, 99);
    struct Case {
        const char* easing;
        bool reverse;
        float t;
        float progress;  // of the core, for the pictures swapped when reversed
    };
    const Case cases[] = {
        {"ease-in-out", false, 0.25f, 0.125f}, {"ease-in", false, 0.5f, 0.25f},
        {"ease-out", false, 0.5f, 0.75f},      {"linear", true, 0.25f, 0.75f},
        {"ease-in", true, 0.75f, 0.0625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.easing) + (c.reverse ? " reversed" : ""));
        obs_source_t* tr = NewTransition("grow", c.easing, c.reverse);
        StartManual(tr, scene.srcA, scene.srcB);
        const auto got = qvobstest::TransitionFrame(tr, c.t, Target{s.cx, s.cy});
        const auto want = c.reverse ? CoreFrame(scene.b, scene.a, s, c.progress, qv::Direction::kGrow)
                                    : CoreFrame(scene.a, scene.b, s, c.progress, qv::Direction::kGrow);
        EXPECT_TRUE(SameFrame(got, want, s)) << "t = " << c.t;
        obs_source_release(tr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qvobstest::StartObs({{QV_OBS_MODULE, QV_OBS_DATA}})) return 1;
    const int result = RUN_ALL_TESTS();
    qvobstest::StopObs();
    return result;
}
