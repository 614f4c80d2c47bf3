// The OBS transition in the real libobs: the module loaded from the build
// folder, frames rendered by OBS and read back, compared with the renderer
// core's composition of the same pictures (ComputeBox and ComposeBoxFrame
// called here directly) and, for the ring, with literal bytes.
#include <gtest/gtest.h>
#include <obs.h>

#include <util/platform.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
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
    return qvobstest::RandomPicture(s.cx, s.cy, seed);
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
std::vector<uint8_t> CoreFrame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Size s,
                               float p, qv::Direction d, qv::BoxRect* boxOut = nullptr) {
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
        return ::testing::AssertionFailure()
               << "frame of " << got.size() << " bytes, want " << want.size();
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
    std::snprintf(bytes, sizeof bytes, "got %02x %02x %02x %02x, want %02x %02x %02x %02x", got[i],
                  got[i + 1], got[i + 2], got[i + 3], want[i], want[i + 1], want[i + 2],
                  want[i + 3]);
    return ::testing::AssertionFailure()
           << differing << " of " << s.cx * s.cy << " pixels differ; the first at (" << x << ", "
           << y << "): " << bytes;
}

// A private transition of `name`, with `direction` and what `set` adds to
// its settings.
template <typename Set>
obs_source_t* CreateTransition(const char* name, const char* direction, Set set) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "direction", direction);
    set(settings);
    obs_source_t* tr = obs_source_create_private(kId, name, settings);
    obs_data_release(settings);
    return tr;
}

obs_source_t* NewTransition(const char* direction, const char* easing = "linear",
                            bool reverse = false) {
    return CreateTransition("quorvandine", direction, [&](obs_data_t* settings) {
        obs_data_set_string(settings, "easing", easing);
        obs_data_set_bool(settings, "reverse", reverse);
    });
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
    Scene(Size s, uint32_t seed)
        : size(s), a(RandomPicture(s, seed)), b(RandomPicture(s, seed + 1)) {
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
        const auto want = c.reverse
                              ? CoreFrame(scene.b, scene.a, s, c.progress, qv::Direction::kGrow)
                              : CoreFrame(scene.a, scene.b, s, c.progress, qv::Direction::kGrow);
        EXPECT_TRUE(SameFrame(got, want, s)) << "t = " << c.t;
        obs_source_release(tr);
    }
}

obs_source_t* NewRingTransition(const char* direction, int border, const char* style,
                                uint32_t obsColour) {
    return CreateTransition("quorvandine ring", direction, [&](obs_data_t* settings) {
        obs_data_set_int(settings, "border", border);
        obs_data_set_string(settings, "style", style);
        obs_data_set_int(settings, "color", obsColour);
    });
}

// #ff2080 as OBS's colour picker stores it (0xAABBGGRR), and as the core's
// merge takes it for blue-green-red pixels (bytes 0, 1, 2 toward the
// colour's bytes 2, 1, 0: 0x00BBGGRR).
constexpr uint32_t kObsPink = 0xFF8020FFu;
constexpr uint32_t kCorePink = 0x008020FFu;

// The core's ring of `ring` pixels in style `styleBits` over the frame's box.
void CoreRing(std::vector<uint8_t>* frame, Size s, qv::BoxRect box, int32_t ring,
              uint32_t styleBits) {
    const size_t pixels = static_cast<size_t>(s.cx) * s.cy;
    std::vector<uint8_t> composed(frame->size()), mask(pixels), weights(pixels);
    const qv::RingScratch scratch = {composed.data(), mask.data(), weights.data()};
    qv::DecoratePacked(frame->data(), static_cast<size_t>(s.cx) * 4, 4, static_cast<int32_t>(s.cx),
                       static_cast<int32_t>(s.cy), box, ring, styleBits, kCorePink, scratch);
}

// The chessboard distance from pixel (x, y) to the box, 0 inside it.
int32_t BoxDistance(const qv::BoxRect& b, int32_t x, int32_t y) {
    const int32_t dx = x < b.boxLeft ? b.boxLeft - x : (x >= b.boxRight ? x - b.boxRight + 1 : 0);
    const int32_t dy = y < b.boxTop ? b.boxTop - y : (y >= b.boxBottom ? y - b.boxBottom + 1 : 0);
    return dx > dy ? dx : dy;
}

// The hard border's bytes written out: inside the box clip B's colour,
// within `ring` pixels of it the ring's colour exactly, clip A beyond.
TEST(ObsRing, HardBorderIsTheColourItsWidthAroundTheBox) {
    const Size s{640, 360};
    const auto a = FlatPicture(s, 10, 20, 30), b = FlatPicture(s, 100, 150, 200);
    obs_source_t* srcA = qvobstest::CreatePicture("A", s.cx, s.cy, a);
    obs_source_t* srcB = qvobstest::CreatePicture("B", s.cx, s.cy, b);
    constexpr int32_t kRing = 6;
    obs_source_t* tr = NewRingTransition("grow", kRing, "border", kObsPink);
    StartManual(tr, srcA, srcB);
    const auto got = qvobstest::TransitionFrame(tr, 0.5f, Target{s.cx, s.cy});
    const qv::BoxRect box = qv::ComputeBox(640, 360, 0.5f, qv::Direction::kGrow);
    std::vector<uint8_t> want(got.size());
    for (int32_t y = 0; y < 360; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            const int32_t d = BoxDistance(box, x, y);
            const uint8_t* px = d == 0 ? &b[0] : &a[0];
            static const uint8_t kPink[4] = {0x80, 0x20, 0xFF, 0xFF};
            if (d >= 1 && d <= kRing) px = kPink;
            std::memcpy(&want[(static_cast<size_t>(y) * 640 + x) * 4], px, 4);
        }
    }
    EXPECT_TRUE(SameFrame(got, want, s));
    obs_source_release(tr);
    obs_source_release(srcA);
    obs_source_release(srcB);
}

// Every style over pictures of every byte value equals the core's ring
// (its weights blended with its rounding), both directions, two widths:
// boxes narrower than the ring and wider, one that leaves the ring cut by
// the frame's edges.
TEST(ObsRing, EveryStyleEqualsTheCoresRing) {
    const Size s{1281, 719};
    Scene scene(s, 5);
    for (int style = 0; style < qv::kRingStyleCount; ++style) {
        for (const char* dir : {"grow", "shrink"}) {
            for (int32_t ring : {9, 40}) {
                SCOPED_TRACE(std::string(qv::kRingStyleNames[style]) + " " + dir + " ring " +
                             std::to_string(ring));
                const qv::Direction d =
                    std::strcmp(dir, "grow") == 0 ? qv::Direction::kGrow : qv::Direction::kShrink;
                obs_source_t* tr =
                    NewRingTransition(dir, ring, qv::kRingStyleNames[style], kObsPink);
                StartManual(tr, scene.srcA, scene.srcB);
                for (float t : {0.004f, 0.01f, 0.02f, 0.06f, 0.3f, 0.77f, 0.995f}) {
                    qv::BoxRect box;
                    auto want = CoreFrame(scene.a, scene.b, s, t, d, &box);
                    CoreRing(&want, s, box, ring, qv::kRingStyleBits[style]);
                    const auto got = qvobstest::TransitionFrame(tr, t, Target{s.cx, s.cy});
                    EXPECT_TRUE(SameFrame(got, want, s)) << "t = " << t;
                }
                obs_source_release(tr);
            }
        }
    }
}

// One transition whose ring changes between frames, one thing at a time,
// each frame against the core's ring of its own settings: the module keeps
// a frame's weights for the next while the ring width, the ring box (the
// box's size up to ring + 1 each way) and the style stay, and must not show
// the frame before's when one of them moves.
TEST(ObsRing, EachChangeBetweenFramesDrawsItsOwnRing) {
    const Size s{640, 360};
    Scene scene(s, 17);
    struct Step {
        const char* what;
        float t;
        int32_t ring;
        int style;
    };
    // 640x360 at 0.3 is a box of 192x108, wider than either ring, so the
    // ring box is 7x7 with ring 6 and 12x12 with ring 11; at 0.005 the box
    // is 4x2 (so is the ring box with either ring), at 0.03 20x10 and at
    // 0.06 38x22 (with ring 11 ring boxes of 12x10 and 12x12).
    const Step steps[] = {
        {"first", 0.3f, 6, 0},
        {"style only", 0.3f, 6, 1},
        {"ring wider, and so its box", 0.3f, 11, 1},
        {"box only, smaller", 0.005f, 11, 1},
        {"ring only, narrower", 0.005f, 6, 1},
        {"ring only, wider", 0.005f, 11, 1},
        {"box only, larger", 0.03f, 11, 1},
        {"box only, taller", 0.06f, 11, 1},
        {"end point", 0.0f, 11, 2},
        {"style after an end point", 0.06f, 11, 2},
    };
    obs_source_t* tr = NewRingTransition("grow", steps[0].ring, "border", kObsPink);
    StartManual(tr, scene.srcA, scene.srcB);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        obs_data_t* settings = obs_data_create();
        obs_data_set_string(settings, "direction", "grow");
        obs_data_set_int(settings, "border", step.ring);
        obs_data_set_string(settings, "style", qv::kRingStyleNames[step.style]);
        obs_data_set_int(settings, "color", kObsPink);
        obs_source_update(tr, settings);
        obs_data_release(settings);
        qv::BoxRect box;
        auto want = CoreFrame(scene.a, scene.b, s, step.t, qv::Direction::kGrow, &box);
        if (step.t > 0.0f) CoreRing(&want, s, box, step.ring, qv::kRingStyleBits[step.style]);
        const auto got = qvobstest::TransitionFrame(tr, step.t, Target{s.cx, s.cy});
        EXPECT_TRUE(SameFrame(got, want, s)) << "t = " << step.t << ", ring " << step.ring;
    }
    obs_source_release(tr);
}

// IEEE half to float, for the float targets' bytes.
float HalfToFloat(const uint8_t* p) {
    const uint16_t h = static_cast<uint16_t>(p[0] | p[1] << 8);
    const int e = (h >> 10) & 31, m = h & 1023;
    const float v = e == 0 ? std::ldexp(static_cast<float>(m), -24)
                           : std::ldexp(static_cast<float>(m + 1024), e - 25);
    return (h & 0x8000) ? -v : v;
}

// Float (HDR) pictures into a float target: the box in the same place and
// the same texels as the core samples, each pixel of 8 bytes (four halfs)
// copied whole; the colour space is answered from the pictures'.
TEST(ObsColour, FloatPicturesAreSampledAtTheCoresTexels) {
    const Size s{1281, 719};
    const size_t n = static_cast<size_t>(s.cx) * s.cy;
    const auto a = RandomPicture(s, 11), b = RandomPicture(s, 12);
    obs_source_t* srcA = qvobstest::CreatePicture("A", s.cx, s.cy, a, GS_CS_709_EXTENDED);
    obs_source_t* srcB = qvobstest::CreatePicture("B", s.cx, s.cy, b, GS_CS_709_EXTENDED);
    const Target hdr{s.cx, s.cy, GS_RGBA16F, GS_CS_709_EXTENDED};
    std::vector<uint8_t> halfA, halfB;
    qvobstest::OnNextFrame([&] {
        halfA = qvobstest::RenderAndRead(srcA, hdr);
        halfB = qvobstest::RenderAndRead(srcB, hdr);
    });
    // Which pixel of which clip the core puts where: pictures of indices.
    std::vector<uint8_t> idxA(n * 4), idxB(n * 4);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t vb = i | 0x80000000u;
        std::memcpy(&idxA[i * 4], &i, 4);
        std::memcpy(&idxB[i * 4], &vb, 4);
    }
    for (const char* dir : {"grow", "shrink"}) {
        SCOPED_TRACE(dir);
        const qv::Direction d =
            std::strcmp(dir, "grow") == 0 ? qv::Direction::kGrow : qv::Direction::kShrink;
        obs_source_t* tr = NewTransition(dir);
        StartManual(tr, srcA, srcB);
        const gs_color_space preferred[] = {GS_CS_SRGB, GS_CS_709_EXTENDED};
        EXPECT_EQ(obs_source_get_color_space(tr, 2, preferred), GS_CS_709_EXTENDED);
        for (float t : {0.1f, 0.5f, 0.93f}) {
            const auto map = CoreFrame(idxA, idxB, s, t, d);
            std::vector<uint8_t> want(n * 8);
            for (size_t i = 0; i < n; ++i) {
                uint32_t v;
                std::memcpy(&v, &map[i * 4], 4);
                const auto& from = (v & 0x80000000u) ? halfB : halfA;
                std::memcpy(&want[i * 8], &from[(v & 0x7FFFFFFFu) * 8], 8);
            }
            const auto got = qvobstest::TransitionFrame(tr, t, hdr);
            EXPECT_TRUE(SameFrame(got, want, s, 8)) << "t = " << t;
        }
        obs_source_release(tr);
    }
    // The ring in a float target: the colour in linear light where the
    // border's weight is 255.
    obs_source_t* tr = NewRingTransition("grow", 4, "border", kObsPink);
    StartManual(tr, srcA, srcB);
    const auto got = qvobstest::TransitionFrame(tr, 0.5f, hdr);
    const qv::BoxRect box = qv::ComputeBox(1281, 719, 0.5f, qv::Direction::kGrow);
    const uint8_t* px = &got[(static_cast<size_t>(box.boxTop - 2) * s.cx + 640) * 8];
    auto linear = [](float u) {
        return u <= 0.04045f ? u / 12.92f : std::pow((u + 0.055f) / 1.055f, 2.4f);
    };
    EXPECT_NEAR(HalfToFloat(px), linear(1.0f), 2e-3);
    EXPECT_NEAR(HalfToFloat(px + 2), linear(0x20 / 255.0f), 2e-3);
    EXPECT_NEAR(HalfToFloat(px + 4), linear(0x80 / 255.0f), 2e-3);
    obs_source_release(tr);
    obs_source_release(srcA);
    obs_source_release(srcB);
    const gs_color_space preferred[] = {GS_CS_SRGB};
    Scene sdr(Size{64, 36}, 1);
    obs_source_t* plain = NewTransition("grow");
    StartManual(plain, sdr.srcA, sdr.srcB);
    EXPECT_EQ(obs_source_get_color_space(plain, 1, preferred), GS_CS_SRGB);
    obs_source_release(plain);
}

// With OBS's linear-sRGB state on around the transition (as when it renders
// scenes), 8-bit frames are still the core's bytes, ring and all.
TEST(ObsColour, SrgbStateLeavesTheBytesAsTheCores) {
    const Size s{640, 360};
    Scene scene(s, 21);
    for (int border : {0, 5}) {
        obs_source_t* tr = NewRingTransition("shrink", border, "soft", kObsPink);
        StartManual(tr, scene.srcA, scene.srcB);
        for (float t : {0.2f, 0.65f}) {
            qv::BoxRect box;
            auto want = CoreFrame(scene.a, scene.b, s, t, qv::Direction::kShrink, &box);
            if (border != 0) CoreRing(&want, s, box, border, qv::kRingStyleSoft);
            Target target{s.cx, s.cy};
            target.linearSrgb = true;
            const auto got = qvobstest::TransitionFrame(tr, t, target);
            EXPECT_TRUE(SameFrame(got, want, s)) << "border " << border << ", t = " << t;
        }
        obs_source_release(tr);
    }
}

// Studio Mode's T-bar: manual mode with the torque OBS's T-bar sets, the
// time dragged forth and back; each position, once reached, is the core's
// frame there, and the time moves toward each target without overshooting.
// Released at the end, the transition finishes on the new scene.
TEST(ObsStudio, TBarDrivesTheTransitionBackAndForth) {
    const Size s{640, 360};
    Scene scene(s, 31);
    obs_source_t* tr = NewTransition("grow");
    StartManual(tr, scene.srcA, scene.srcB, 8.0f, 0.05f);
    float last = 0.0f;
    for (float target : {0.3f, 0.8f, 0.45f, 0.95f, 0.15f}) {
        SCOPED_TRACE("T-bar at " + std::to_string(target));
        obs_transition_set_manual_time(tr, target);
        float now = last;
        std::vector<uint8_t> frame;
        for (int i = 0; i < 600 && now != target; ++i) {
            qvobstest::OnNextFrame([&] {
                now = obs_transition_get_time(tr);
                frame = qvobstest::RenderAndRead(tr, Target{s.cx, s.cy});
            });
            const bool between = (now - last) * (target - last) >= 0.0f &&
                                 std::fabs(target - now) <= std::fabs(target - last);
            ASSERT_TRUE(between) << "time " << now << " after " << last;
            last = now;
        }
        ASSERT_EQ(now, target);
        EXPECT_TRUE(
            SameFrame(frame, CoreFrame(scene.a, scene.b, s, target, qv::Direction::kGrow), s));
    }
    obs_transition_set_manual_time(tr, 1.0f);
    float now = last;
    for (int i = 0; i < 600 && now < 1.0f; ++i) {
        qvobstest::OnNextFrame([&] {
            now = obs_transition_get_time(tr);
            qvobstest::RenderAndRead(tr, Target{s.cx, s.cy});
        });
    }
    ASSERT_EQ(now, 1.0f);
    std::vector<uint8_t> frame;
    qvobstest::OnNextFrame([&] { frame = qvobstest::RenderAndRead(tr, Target{s.cx, s.cy}); });
    EXPECT_TRUE(SameFrame(frame, scene.b, s)) << "after the T-bar's release";
    obs_source_t* active = obs_transition_get_active_source(tr);
    EXPECT_EQ(active, scene.srcB);
    obs_source_release(active);
    obs_source_release(tr);
}

// Show and hide transitions have one empty side, OBS's small transparent
// placeholder: that side is transparent black in the core's frame.
TEST(ObsStudio, ShowAndHideWithOneEmptySide) {
    const Size s{1281, 719};
    Scene scene(s, 41);
    const std::vector<uint8_t> none(scene.a.size(), 0);
    struct Case {
        const char* name;
        const char* direction;
        int border;
        bool show;
    };
    for (const Case& c : {Case{"show", "grow", 0, true}, Case{"hide", "shrink", 0, false},
                          Case{"show ringed", "grow", 3, true}}) {
        SCOPED_TRACE(c.name);
        const qv::Direction d =
            std::strcmp(c.direction, "grow") == 0 ? qv::Direction::kGrow : qv::Direction::kShrink;
        obs_source_t* tr = NewRingTransition(c.direction, c.border, "border", kObsPink);
        if (c.show) {
            StartManual(tr, nullptr, scene.srcB);
        } else {
            StartManual(tr, scene.srcA, nullptr);
        }
        for (float t : {0.25f, 0.6f}) {
            const auto& a = c.show ? none : scene.a;
            const auto& b = c.show ? scene.b : none;
            qv::BoxRect box;
            auto want = CoreFrame(a, b, s, t, d, &box);
            const auto got = qvobstest::TransitionFrame(tr, t, Target{s.cx, s.cy});
            if (c.border == 0) {
                EXPECT_TRUE(SameFrame(got, want, s)) << "t = " << t;
            } else {
                // The ring's pixels over the transparent side: the colour.
                const size_t at = (static_cast<size_t>(box.boxTop - 1) * s.cx + s.cx / 2) * 4;
                EXPECT_EQ(got[at], 0x80);
                EXPECT_EQ(got[at + 1], 0x20);
                EXPECT_EQ(got[at + 2], 0xFF);
            }
        }
        obs_source_release(tr);
    }
}

// A source that changes size during the transition: the transition keeps
// its size, OBS places the smaller picture unscaled in the middle (scale
// type "max only"), and the next frame is the core's on what OBS drew.
TEST(ObsStudio, SourceChangingSizeMidTransition) {
    const Size s{640, 360};
    Scene scene(s, 51);
    obs_source_t* tr = NewTransition("grow");
    obs_transition_set_size(tr, s.cx, s.cy);
    obs_transition_set_scale_type(tr, OBS_TRANSITION_SCALE_MAX_ONLY);
    obs_transition_set_alignment(tr, OBS_ALIGN_CENTER);
    StartManual(tr, scene.srcA, scene.srcB);
    auto got = qvobstest::TransitionFrame(tr, 0.3f, Target{s.cx, s.cy});
    EXPECT_TRUE(SameFrame(got, CoreFrame(scene.a, scene.b, s, 0.3f, qv::Direction::kGrow), s));
    const Size small{320, 180};
    const auto picture = RandomPicture(small, 52);
    qvobstest::SetPicture(scene.srcB, small.cx, small.cy, picture);
    std::vector<uint8_t> placed(scene.b.size(), 0);
    for (uint32_t y = 0; y < small.cy; ++y) {
        std::memcpy(&placed[((y + 90) * s.cx + 160) * 4], &picture[y * small.cx * 4], small.cx * 4);
    }
    got = qvobstest::TransitionFrame(tr, 0.6f, Target{s.cx, s.cy});
    EXPECT_TRUE(SameFrame(got, CoreFrame(scene.a, placed, s, 0.6f, qv::Direction::kGrow), s));
    obs_source_release(tr);
}

// The properties as OBS's panel shows them: names, choices in the core's
// names, the border's range, the colour picker; and the defaults.
TEST(ObsProperties, ChoicesRangesAndDefaults) {
    EXPECT_STREQ(obs_source_get_display_name(kId), "Quorvandine");
    obs_properties_t* props = obs_get_source_properties(kId);
    ASSERT_NE(props, nullptr);
    auto choices = [&](const char* name) {
        std::vector<std::string> out;
        obs_property_t* p = obs_properties_get(props, name);
        EXPECT_NE(p, nullptr) << name;
        if (p == nullptr) return out;
        EXPECT_EQ(obs_property_get_type(p), OBS_PROPERTY_LIST);
        for (size_t i = 0; i < obs_property_list_item_count(p); ++i) {
            out.push_back(obs_property_list_item_string(p, i));
        }
        return out;
    };
    EXPECT_EQ(choices("direction"), (std::vector<std::string>{"grow", "shrink"}));
    EXPECT_EQ(choices("easing"),
              (std::vector<std::string>{"linear", "ease-in", "ease-out", "ease-in-out"}));
    EXPECT_EQ(choices("style"), (std::vector<std::string>{"border", "soft", "shadow"}));
    obs_property_t* border = obs_properties_get(props, "border");
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(obs_property_get_type(border), OBS_PROPERTY_INT);
    EXPECT_EQ(obs_property_int_min(border), 0);
    EXPECT_EQ(obs_property_int_max(border), 254);
    EXPECT_EQ(obs_property_int_step(border), 1);
    obs_property_t* colour = obs_properties_get(props, "color");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(obs_property_get_type(colour), OBS_PROPERTY_COLOR);
    obs_property_t* reverse = obs_properties_get(props, "reverse");
    ASSERT_NE(reverse, nullptr);
    EXPECT_EQ(obs_property_get_type(reverse), OBS_PROPERTY_BOOL);
    EXPECT_EQ(obs_properties_get(props, "duration"), nullptr) << "the duration is OBS's own";
    obs_properties_destroy(props);

    obs_data_t* d = obs_get_source_defaults(kId);
    EXPECT_STREQ(obs_data_get_string(d, "direction"), "grow");
    EXPECT_STREQ(obs_data_get_string(d, "easing"), "linear");
    EXPECT_EQ(obs_data_get_int(d, "border"), 0);
    EXPECT_STREQ(obs_data_get_string(d, "style"), "border");
    EXPECT_EQ(obs_data_get_int(d, "color"), 0xFFFFFFFF);
    EXPECT_FALSE(obs_data_get_bool(d, "reverse"));
    obs_data_release(d);
}

// A border past the range draws the widest ring; unknown names keep the
// defaults (grow, linear): the frame is the core's plain grow.
TEST(ObsProperties, OutOfRangeValuesAreClampedOrIgnored) {
    const Size s{1281, 719};
    Scene scene(s, 61);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "direction", "sideways");
    obs_data_set_string(settings, "easing", "bouncy");
    obs_data_set_int(settings, "border", -5);
    obs_source_t* tr = obs_source_create_private(kId, "odd", settings);
    obs_data_release(settings);
    StartManual(tr, scene.srcA, scene.srcB);
    auto got = qvobstest::TransitionFrame(tr, 0.4f, Target{s.cx, s.cy});
    EXPECT_TRUE(SameFrame(got, CoreFrame(scene.a, scene.b, s, 0.4f, qv::Direction::kGrow), s));
    obs_source_release(tr);

    const auto a = FlatPicture(s, 10, 20, 30), b = FlatPicture(s, 100, 150, 200);
    qvobstest::SetPicture(scene.srcA, s.cx, s.cy, a);
    qvobstest::SetPicture(scene.srcB, s.cx, s.cy, b);
    tr = NewRingTransition("grow", 100000, "border", kObsPink);
    StartManual(tr, scene.srcA, scene.srcB);
    got = qvobstest::TransitionFrame(tr, 0.2f, Target{s.cx, s.cy});
    const qv::BoxRect box = qv::ComputeBox(1281, 719, 0.2f, qv::Direction::kGrow);
    // 254 pixels above the box the ring's colour, 255 above it clip A.
    const size_t ring = (static_cast<size_t>(box.boxTop) * s.cx + 640) * 4;
    ASSERT_GE(box.boxTop, 255);
    EXPECT_EQ(got[ring - 254 * s.cx * 4 + 2], 0xFF);
    EXPECT_EQ(got[ring - 255 * s.cx * 4 + 2], 30);
    obs_source_release(tr);
}

// A source of steady sound: `level` on both channels, 10 ms at a time from
// a thread of its own with running timestamps, as a capture source feeds
// OBS.
struct Tone {
    obs_source_t* source = nullptr;
    std::atomic<bool> run{true};
    std::thread feeder;
    Tone(const char* name, float level) {
        static bool registered = false;
        if (!registered) {
            obs_source_info info = {};
            info.id = "qv_test_tone";
            info.type = OBS_SOURCE_TYPE_INPUT;
            info.output_flags = OBS_SOURCE_AUDIO;
            info.get_name = [](void*) { return "Test tone"; };
            info.create = [](obs_data_t*, obs_source_t* s) -> void* { return s; };
            info.destroy = [](void*) {};
            obs_register_source(&info);
            registered = true;
        }
        source = obs_source_create_private("qv_test_tone", name, nullptr);
        feeder = std::thread([this, level] {
            constexpr uint32_t kFrames = 480;
            std::vector<float> samples(kFrames, level);
            uint64_t ts = os_gettime_ns();
            while (run) {
                obs_source_audio audio = {};
                audio.data[0] = reinterpret_cast<const uint8_t*>(samples.data());
                audio.data[1] = reinterpret_cast<const uint8_t*>(samples.data());
                audio.frames = kFrames;
                audio.speakers = SPEAKERS_STEREO;
                audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
                audio.samples_per_sec = 48000;
                audio.timestamp = ts;
                obs_source_output_audio(source, &audio);
                ts += 10000000;
                os_sleepto_ns(ts);
            }
        });
    }
    ~Tone() {
        run = false;
        feeder.join();
        obs_source_release(source);
    }
};

// What OBS's mix 0 carries: the level of each chunk, left channel.
struct Listener {
    std::mutex lock;
    float last = -1.0f;
    int run = 0;  // chunks in a row at the level asked for
    float want = -1.0f;
    static void Take(void* param, size_t, audio_data* data) {
        Listener* l = static_cast<Listener*>(param);
        const float* left = reinterpret_cast<const float*>(data->data[0]);
        std::lock_guard<std::mutex> hold(l->lock);
        l->last = left[data->frames - 1];
        l->run = std::fabs(l->last - l->want) < 1e-4f ? l->run + 1 : 0;
    }
    // Whether the level comes to `level` and holds for 20 chunks in a row
    // (OBS buffers the sound, so a change takes a while to come out, and on
    // a busy machine a source may miss a chunk now and then); *seen is the
    // last level heard.
    bool Holds(float level, float* seen) {
        {
            std::lock_guard<std::mutex> hold(lock);
            want = level;
            run = 0;
        }
        for (int i = 0; i < 600; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard<std::mutex> hold(lock);
            *seen = last;
            if (run >= 20) return true;
        }
        return false;
    }
};

// The sound crossfades: with the transition held at t, the programme's
// sound is A's at 1 - t plus B's at t.
TEST(ObsAudio, SoundCrossfadesWithTheTime) {
    Tone a("tone A", 0.8f), b("tone B", 0.2f);
    obs_source_t* tr = NewTransition("grow");
    StartManual(tr, a.source, b.source);
    Listener listener;
    obs_add_raw_audio_callback(0, nullptr, Listener::Take, &listener);
    obs_set_output_source(0, tr);
    for (float t : {0.25f, 0.75f, 0.5f}) {
        obs_transition_set_manual_time(tr, t);
        const float want = 0.8f * (1.0f - t) + 0.2f * t;
        float seen = 0.0f;
        EXPECT_TRUE(listener.Holds(want, &seen))
            << "t = " << t << ": want " << want << ", last heard " << seen;
    }
    obs_set_output_source(0, nullptr);
    obs_remove_raw_audio_callback(0, Listener::Take, &listener);
    obs_source_release(tr);
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The build's module unless a test names another copy (the installed one).
    const char* module = std::getenv("QV_OBS_MODULE_FILE");
    const char* data = std::getenv("QV_OBS_MODULE_DATA");
    if (module == nullptr || data == nullptr) {
        module = QV_OBS_MODULE;
        data = QV_OBS_DATA;
    }
    if (!qvobstest::StartObs({{module, data}})) return 1;
    const int result = RUN_ALL_TESTS();
    qvobstest::StopObs();
    return result;
}
