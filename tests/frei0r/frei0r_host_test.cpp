// quorvandine.so loaded the way frei0r hosts load plug-ins (dlopen, then
// the f0r_* symbols), checked against the .krm's 3-byte renderer on the
// same pixels.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "tests/frei0r/frei0r_reference.h"
#include "tests/support/frame_request.h"
#include "tests/support/guarded_buffer.h"

namespace {

// The entry points looked up in the loaded library, one pointer per symbol. A null handle means
// dlopen failed; SetUp and TearDownTestSuite test it before touching the pointers, which are
// filled only after the library has loaded.
struct Plugin {
    void* handle = nullptr;
    int (*init)(void);
    void (*deinit)(void);
    void (*getPluginInfo)(f0r_plugin_info_t*);
    void (*getParamInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*getParam)(f0r_instance_t, f0r_param_t, int);
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                    uint32_t*);
};

// F is deduced from the field that fn points to, so the cast follows the signature declared in
// Plugin; dlsym itself checks nothing but the name. The fatal assertion returns from Bind alone,
// and the caller goes on to the next symbol.
template <typename F>
void Bind(void* handle, const char* name, F* fn) {
    *fn = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(*fn, nullptr) << name;
}

class Frei0rHost : public ::testing::Test {
  protected:
    // Runs once for the suite. RTLD_NOW resolves the library's undefined functions during dlopen,
    // so a missing one shows up here with dlerror's text and not in the middle of a frame.
    static void SetUpTestSuite() {
        // RTLD_LOCAL, as GStreamer and MLT open plug-ins.
        plugin_.handle = dlopen(QV_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin_.handle, nullptr) << dlerror();
        void* h = plugin_.handle;
        Bind(h, "f0r_init", &plugin_.init);
        Bind(h, "f0r_deinit", &plugin_.deinit);
        Bind(h, "f0r_get_plugin_info", &plugin_.getPluginInfo);
        Bind(h, "f0r_get_param_info", &plugin_.getParamInfo);
        Bind(h, "f0r_construct", &plugin_.construct);
        Bind(h, "f0r_destruct", &plugin_.destruct);
        Bind(h, "f0r_set_param_value", &plugin_.setParam);
        Bind(h, "f0r_get_param_value", &plugin_.getParam);
        Bind(h, "f0r_update2", &plugin_.update2);
        void* update = dlsym(h, "f0r_update");
        ASSERT_NE(update, nullptr) << "f0r_update must be exported too";
        // One f0r_init serves the whole suite, ahead of the first construct; TearDownTestSuite
        // pairs it with one f0r_deinit.
        ASSERT_EQ(plugin_.init(), 1);
    }
    static void TearDownTestSuite() {
        if (plugin_.handle == nullptr) return;
        // f0r_deinit is code inside the library, so it has to run before dlclose, which may unmap
        // it.
        plugin_.deinit();
        dlclose(plugin_.handle);
    }
    void SetUp() override {
        if (plugin_.handle == nullptr) GTEST_SKIP() << "plug-in not loaded";
    }

    // Translates p into the host's parameter form and sets indexes 0 to 4, in the order the
    // description test checks. Each value is passed by address, so a string goes as the address of
    // a char pointer. Setting all five leaves nothing over from the previous frame when an
    // instance is reused.
    static void Apply(f0r_instance_t inst, const Frei0rParams& p) {
        double progress = p.progress, border = p.border;
        const char* direction = p.shrink ? "shrink" : "grow";
        static const char* const kStyles[] = {"border", "soft", "shadow"};
        // p.style indexes the table directly, so it must be 0, 1 or 2.
        const char* style = kStyles[p.style];
        // Bytes become floats from 0 to 1, so 64 is sent as about 0.251. The comparison with the
        // reference holds only if the plug-in turns that float back into 64.
        f0r_param_color_t color = {p.rgb[0] / 255.0f, p.rgb[1] / 255.0f, p.rgb[2] / 255.0f};
        plugin_.setParam(inst, &progress, 0);
        plugin_.setParam(inst, &direction, 1);
        plugin_.setParam(inst, &border, 2);
        plugin_.setParam(inst, &style, 3);
        plugin_.setParam(inst, &color, 4);
    }

    static Plugin plugin_;
};

Plugin Frei0rHost::plugin_;

// A frame of `bytes` bytes drawn from rng (FillBytes).
std::vector<uint8_t> RandomFrame(size_t bytes, std::mt19937& rng) {
    std::vector<uint8_t> frame(bytes);
    FillBytes(frame.data(), bytes, rng);
    return frame;
}

TEST_F(Frei0rHost, DescribesAMixerWithItsFiveParameters) {
    f0r_plugin_info_t info;
    std::memset(&info, 0, sizeof info);
    plugin_.getPluginInfo(&info);
    ASSERT_NE(info.name, nullptr);
    EXPECT_STREQ(info.name, "quorvandine");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    ASSERT_NE(info.author, nullptr);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_EQ(std::strchr(info.explanation, '\n'), nullptr) << "one line";
    ASSERT_EQ(info.num_params, 5);
    struct Want {
        const char* name;
        int type;
    };
    const Want want[] = {{"progress", F0R_PARAM_DOUBLE},
                         {"direction", F0R_PARAM_STRING},
                         {"border", F0R_PARAM_DOUBLE},
                         {"style", F0R_PARAM_STRING},
                         {"color", F0R_PARAM_COLOR}};
    for (int i = 0; i < 5; ++i) {
        f0r_param_info_t p = {nullptr, -1, nullptr};
        plugin_.getParamInfo(&p, i);
        ASSERT_NE(p.name, nullptr) << i;
        EXPECT_STREQ(p.name, want[i].name);
        EXPECT_EQ(p.type, want[i].type) << want[i].name;
        EXPECT_NE(p.explanation, nullptr) << want[i].name;
    }
    // Indexes outside the list leave the record alone.
    for (int i : {-1, 5, 1000}) {
        f0r_param_info_t p = {"untouched", 77, nullptr};
        plugin_.getParamInfo(&p, i);
        EXPECT_STREQ(p.name, "untouched");
        EXPECT_EQ(p.type, 77);
    }
}

// Sizes the renderer cannot take (nothing, or rows too long for its 16-bit
// pitch) give no instance; odd and tiny sizes render.
TEST_F(Frei0rHost, ConstructsEverySizeItCanRenderAndNoOther) {
    struct Size {
        unsigned w, h;
        bool ok;
    };
    // 16383 pixels of 4 bytes make a row of 65532, which still fits in 16 bits; 16384 make 65536,
    // which does not. The larger values also catch narrowing before the check: 65537 cut to 16
    // bits would look like 1, and 0xFFFFFFFF read as signed would be -1.
    const Size sizes[] = {{1, 1, true},           {1, 2, true},      {2, 1, true},
                          {3, 5, true},           {7, 3, true},      {331, 1, true},
                          {1, 4099, true},        {16383, 2, true},  {0, 0, false},
                          {0, 8, false},          {8, 0, false},     {16384, 1, false},
                          {65536, 1, false},      {1, 65537, false}, {0xFFFFFFFFu, 1, false},
                          {1, 0xFFFFFFFFu, false}};
    for (const Size& s : sizes) {
        f0r_instance_t inst = plugin_.construct(s.w, s.h);
        EXPECT_EQ(inst != nullptr, s.ok) << s.w << "x" << s.h;
        if (inst == nullptr) continue;
        // Every parameter has its default.
        double progress = -1, border = -1;
        const char *direction = nullptr, *style = nullptr;
        plugin_.getParam(inst, &progress, 0);
        plugin_.getParam(inst, &direction, 1);
        plugin_.getParam(inst, &border, 2);
        plugin_.getParam(inst, &style, 3);
        EXPECT_EQ(progress, 0.0);
        EXPECT_STREQ(direction, "grow");
        EXPECT_EQ(border, 0.0);
        EXPECT_STREQ(style, "border");
        plugin_.destruct(inst);
    }
}

// Every frame through update2 against the 3-byte renderer on the same
// pixels. Inputs are read-only and end at a guard page, as does the output.
TEST_F(Frei0rHost, FramesMatchTheThreeByteRenderer) {
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{1, 1},   {2, 3},   {5, 3},    {6, 4},    {10, 10},
                          {33, 17}, {64, 48}, {161, 90}, {322, 180}};
    // The ends, points close to them and a spread between. 0.9999999403953552 is the largest float
    // below 1, so it is still short of the end after narrowing to float, and 1e-9 stays above
    // zero.
    const double progresses[] = {
        0.0, -0.0, 1e-9, 0.001, 0.1, 0.25, 0.3, 0.5, 0.7, 0.9, 0.999, 0.9999999403953552, 1.0};
    struct Decoration {
        double border;
        int style;
        uint8_t rgb[3];
    };
    // The reference drops the fraction of a border: 5.9 gives a ring of 5 pixels and 0.5 gives
    // none, despite its colour. 254 is the upper limit of the parameter and wider than every frame
    // here except the last.
    const Decoration decorations[] = {{0, 0, {255, 255, 255}}, {3, 0, {255, 0, 64}},
                                      {5.9, 1, {10, 200, 30}}, {2, 2, {0, 0, 0}},
                                      {0.5, 0, {1, 2, 3}},     {254, 1, {90, 91, 92}}};
    std::mt19937 rng(20261231);
    for (const Size& s : sizes) {
        const size_t bytes = size_t(s.w) * s.h * 4;
        GuardedBuffer in1(bytes), in2(bytes), out(bytes);
        FillBytes(in1.data(), bytes, rng);
        FillBytes(in2.data(), bytes, rng);
        in1.SetReadOnly(true);
        in2.SetReadOnly(true);
        // One instance renders the 156 frames of a size (6 decorations, 2 directions, 13 progress
        // values), so anything wrongly kept from an earlier frame can also show as a mismatch.
        f0r_instance_t inst = plugin_.construct(unsigned(s.w), unsigned(s.h));
        ASSERT_NE(inst, nullptr);
        for (const Decoration& d : decorations) {
            for (bool shrink : {false, true}) {
                for (double progress : progresses) {
                    Frei0rParams p;
                    p.progress = progress < 0 ? 0.0 : progress;
                    p.shrink = shrink;
                    p.border = d.border;
                    p.style = d.style;
                    std::memcpy(p.rgb, d.rgb, 3);
                    Apply(inst, p);
                    // Overwrites the previous frame; a pixel the plug-in skips then holds 0xA5
                    // bytes instead of an earlier result that might happen to match.
                    std::memset(out.data(), 0xA5, bytes);
                    plugin_.update2(inst, 0.0, reinterpret_cast<const uint32_t*>(in1.data()),
                                    reinterpret_cast<const uint32_t*>(in2.data()), nullptr,
                                    reinterpret_cast<uint32_t*>(out.data()));
                    const std::vector<uint8_t> want =
                        ExpectedFrame(in1.data(), in2.data(), s.w, s.h, p);
                    // ExpectedFrame returns an empty vector when the renderer refuses the request.
                    // The size check stops there, before FirstDifference would read bytes past its
                    // end.
                    ASSERT_EQ(want.size(), bytes);
                    const long at = FirstDifference(out.data(), want.data(), bytes);
                    ASSERT_EQ(at, -1) << s.w << "x" << s.h << " " << Describe(p) << ": pixel "
                                      << at / 4 << " byte " << at % 4;
                }
            }
        }
        plugin_.destruct(inst);
    }
}

// The output may be the memory of either input, as with hosts that render
// in place: the same bytes as into a frame of its own.
TEST_F(Frei0rHost, RendersOverEitherInput) {
    const int32_t w = 67, h = 41;
    const size_t bytes = size_t(w) * h * 4;
    std::mt19937 rng(7);
    const std::vector<uint8_t> in1 = RandomFrame(bytes, rng), in2 = RandomFrame(bytes, rng);
    f0r_instance_t inst = plugin_.construct(w, h);
    ASSERT_NE(inst, nullptr);
    for (double border : {0.0, 4.0}) {
        for (bool shrink : {false, true}) {
            for (double progress : {0.0, 0.35, 0.8, 1.0}) {
                Frei0rParams p;
                p.progress = progress;
                p.shrink = shrink;
                p.border = border;
                Apply(inst, p);
                const std::vector<uint8_t> want = ExpectedFrame(in1.data(), in2.data(), w, h, p);
                for (int target : {1, 2}) {
                    // Fresh copies for each target, since the render destroys the input it writes
                    // over.
                    std::vector<uint8_t> a = in1, b = in2;
                    uint8_t* out = target == 1 ? a.data() : b.data();
                    plugin_.update2(inst, 0.0, reinterpret_cast<const uint32_t*>(a.data()),
                                    reinterpret_cast<const uint32_t*>(b.data()), nullptr,
                                    reinterpret_cast<uint32_t*>(out));
                    EXPECT_EQ(FirstDifference(out, want.data(), bytes), -1)
                        << "output over input " << target << ", " << Describe(p);
                }
            }
        }
    }
    plugin_.destruct(inst);
}

// Values set are read back; values out of range are clamped and values
// that mean nothing are ignored, as hosts expect.
TEST_F(Frei0rHost, ParametersAreReadBackClampedOrIgnored) {
    f0r_instance_t inst = plugin_.construct(16, 8);
    ASSERT_NE(inst, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct DoubleCase {
        int index;
        double set, want;
    };
    // The rows run in order on one instance, and some depend on the row before: nan expects 1.0 at
    // index 0 because 1.0 was just set, and 2.5 at index 2 for the same reason. Infinity counts as
    // out of range, so progress goes to 0 or 1. The range of border is 0 to 254.
    const DoubleCase doubles[] = {
        {0, 0.25, 0.25}, {0, 1.0, 1.0},  {0, nan, 1.0},   {0, -3.0, 0.0},  {0, 0.75, 0.75},
        {0, 7.5, 1.0},   {0, -inf, 0.0}, {0, inf, 1.0},   {2, 3.0, 3.0},   {2, 2.5, 2.5},
        {2, nan, 2.5},   {2, -1.0, 0.0}, {2, 1e9, 254.0}, {2, 12.0, 12.0},
    };
    for (const DoubleCase& c : doubles) {
        double v = c.set;
        plugin_.setParam(inst, &v, c.index);
        double got = -42;
        plugin_.getParam(inst, &got, c.index);
        EXPECT_EQ(got, c.want) << "param " << c.index << " set to " << c.set;
    }
    struct StringCase {
        int index;
        const char* set;
        const char* want;
    };
    // These rows run in order too. shrink is set first because grow is the default: after
    // sideways, reading grow would mean a reset and not an ignored value.
    const StringCase strings[] = {
        {1, "shrink", "shrink"}, {1, "sideways", "shrink"}, {1, "", "shrink"},
        {1, nullptr, "shrink"},  {1, "grow", "grow"},       {1, "GROW", "grow"},
        {1, "grow ", "grow"},    {3, "soft", "soft"},       {3, "shadow", "shadow"},
        {3, "glow", "shadow"},   {3, nullptr, "shadow"},    {3, "border", "border"},
    };
    for (const StringCase& c : strings) {
        // The plug-in keeps its own copy: the host's string is gone after the call.
        std::string owned = c.set != nullptr ? c.set : "";
        // For the empty string this points at its terminator, so the plug-in is handed a valid
        // empty string; only the null case hands it a null pointer.
        char* v = c.set != nullptr ? &owned[0] : nullptr;
        plugin_.setParam(inst, &v, c.index);
        // The length stays the same, so the characters are overwritten where they lie. A plug-in
        // that had kept the pointer would read back xxxxxx for shrink.
        owned.assign(owned.size(), 'x');
        const char* got = nullptr;
        plugin_.getParam(inst, &got, c.index);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.want) << "param " << c.index << " set to "
                                  << (c.set != nullptr ? c.set : "(null)");
    }
    // 0.5 tells whether the float itself is kept: stored as a byte it would come back as 127/255
    // or 128/255, neither of them 0.5.
    f0r_param_color_t color = {0.5f, 0.0f, 1.0f};
    plugin_.setParam(inst, &color, 4);
    f0r_param_color_t got = {-1, -1, -1};
    plugin_.getParam(inst, &got, 4);
    EXPECT_EQ(got.r, 0.5f);
    EXPECT_EQ(got.g, 0.0f);
    EXPECT_EQ(got.b, 1.0f);
    // Blue was just set to 1, so the NaN must leave 1 there; red and green are clamped to the ends
    // of 0 to 1.
    color = {2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    plugin_.setParam(inst, &color, 4);
    plugin_.getParam(inst, &got, 4);
    EXPECT_EQ(got.r, 1.0f);
    EXPECT_EQ(got.g, 0.0f);
    EXPECT_EQ(got.b, 1.0f) << "not-a-number keeps the channel";

    // Unknown indexes and null pointers change nothing and do not crash.
    double v = 0.75;
    plugin_.setParam(inst, &v, 0);
    // From here v differs from the stored 0.75, so a set below that took effect on progress would
    // show in the final read.
    v = 0.5;
    plugin_.setParam(inst, &v, 5);
    plugin_.setParam(inst, &v, -1);
    plugin_.setParam(inst, nullptr, 0);
    plugin_.setParam(nullptr, &v, 0);
    plugin_.getParam(nullptr, &v, 0);
    plugin_.getParam(inst, nullptr, 0);
    double untouched = 99;
    plugin_.getParam(inst, &untouched, 7);
    EXPECT_EQ(untouched, 99);
    double progress = -1;
    plugin_.getParam(inst, &progress, 0);
    EXPECT_EQ(progress, 0.75);
    plugin_.destruct(inst);
    plugin_.destruct(nullptr);
}

// A call without an instance or without a frame writes nothing.
TEST_F(Frei0rHost, MissingFramesWriteNothing) {
    const int32_t w = 8, h = 8;
    std::vector<uint32_t> in1(w * h, 0x11111111u), in2(w * h, 0x22222222u), out(w * h, 0xEEu);
    f0r_instance_t inst = plugin_.construct(w, h);
    ASSERT_NE(inst, nullptr);
    double progress = 0.5;
    plugin_.setParam(inst, &progress, 0);
    plugin_.update2(nullptr, 0, in1.data(), in2.data(), nullptr, out.data());
    plugin_.update2(inst, 0, nullptr, in2.data(), nullptr, out.data());
    plugin_.update2(inst, 0, in1.data(), nullptr, nullptr, out.data());
    plugin_.update2(inst, 0, in1.data(), in2.data(), nullptr, nullptr);
    for (uint32_t px : out) ASSERT_EQ(px, 0xEEu);
    plugin_.destruct(inst);
}

// Instances are independent: several, each with its own parameters, on
// threads of their own, give the bytes each gives alone.
TEST_F(Frei0rHost, InstancesOnParallelThreadsGiveTheSameBytes) {
    const int32_t w = 190, h = 106;
    const size_t bytes = size_t(w) * h * 4;
    std::mt19937 rng(99);
    const std::vector<uint8_t> in1 = RandomFrame(bytes, rng), in2 = RandomFrame(bytes, rng);
    constexpr int kThreads = 6;
    constexpr int kFrames = 24;
    // Depends on thread and frame alone, so the expectations and the threads get the same
    // parameters without sharing state. Progress runs from 0 at frame 0 to 23/23 = 1 at the last.
    // Thread 4, for example, grows with a soft ring of 4 pixels and red 160; threads 0 and 3 have
    // no ring.
    auto paramsOf = [](int t, int f) {
        Frei0rParams p;
        p.progress = double(f) / (kFrames - 1);
        p.shrink = t % 2 == 1;
        p.border = t % 3 == 0 ? 0.0 : double(t);
        p.style = t % 3;
        p.rgb[0] = uint8_t(40 * t);
        return p;
    };
    // Filled before any thread starts and only read afterwards, so the threads need no lock. Frame
    // f of thread t lies at t * 24 + f.
    std::vector<std::vector<uint8_t>> want(kThreads * kFrames);
    for (int t = 0; t < kThreads; ++t) {
        for (int f = 0; f < kFrames; ++f) {
            want[t * kFrames + f] = ExpectedFrame(in1.data(), in2.data(), w, h, paramsOf(t, f));
        }
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            f0r_instance_t inst = plugin_.construct(w, h);
            if (inst == nullptr) {
                // -1 marks a failed construct, as distinct from a count of wrong frames, and fails
                // the same check after the join.
                mismatches[t] = -1;
                return;
            }
            std::vector<uint8_t> out(bytes);
            // Repeating the sequence gives the threads more time to overlap, and each new round
            // jumps from progress 1 back to 0 on the same instance.
            for (int round = 0; round < 3; ++round) {
                for (int f = 0; f < kFrames; ++f) {
                    Apply(inst, paramsOf(t, f));
                    plugin_.update2(inst, f / 25.0, reinterpret_cast<const uint32_t*>(in1.data()),
                                    reinterpret_cast<const uint32_t*>(in2.data()), nullptr,
                                    reinterpret_cast<uint32_t*>(out.data()));
                    if (out != want[t * kFrames + f]) ++mismatches[t];
                }
            }
            plugin_.destruct(inst);
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
