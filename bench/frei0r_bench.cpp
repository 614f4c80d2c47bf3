// quorvandine.so timed the way a frei0r host drives it: dlopen, one
// instance, f0r_update2 on whole RGBA frames over the progress sweep in both
// directions (and one decorated case), each against a memcpy of the frame.
// Beside it, ScaleRect alone on 4-byte pixels with every kernel allowed
// and with the portable copy only, to show what the 4-byte fast path buys.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "bench/bench_frames.h"
#include "bench/timed_ratio.h"
#include "render/cpu.h"
#include "render/scale_rect.h"

using namespace qvbench;

namespace {

// Opens the plug-in, binds its exports into one global table and times f0r_update2 through that
// table; ScaleRect is called directly instead. LoadPlugin has to run before any case, because the
// cases use the table without checking it. Frame sets are cached by size and shared, while each
// update2 run makes and destroys its own instance. The CPU mask is process-wide, so each scale
// case restores it.
struct Plugin {
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                    uint32_t*);
};

Plugin g_plugin;

// F is deduced from the variable that receives the address, so the cast always matches its
// declared type. A missing export ends the program, which is why no entry is null once LoadPlugin
// has returned.
template <typename F>
void Bind(void* handle, const char* name, F* fn) {
    *fn = reinterpret_cast<F>(dlsym(handle, name));
    if (*fn == nullptr) {
        std::fprintf(stderr, "frei0r_bench: %s: no %s\n", QV_FREI0R_PLUGIN, name);
        std::exit(1);
    }
}

void LoadPlugin() {
    // RTLD_NOW resolves all symbols here, so an unresolved one fails at load and not in the middle
    // of a timed call. The handle is never closed, which keeps the bound pointers valid until
    // exit.
    void* h = dlopen(QV_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        std::fprintf(stderr, "frei0r_bench: %s\n", dlerror());
        std::exit(1);
    }
    int (*init)(void);
    Bind(h, "f0r_init", &init);
    Bind(h, "f0r_construct", &g_plugin.construct);
    Bind(h, "f0r_destruct", &g_plugin.destruct);
    Bind(h, "f0r_set_param_value", &g_plugin.setParam);
    Bind(h, "f0r_update2", &g_plugin.update2);
    // frei0r requires f0r_init before the first instance is constructed.
    init();
}

// Two RGBA frames with distinct patterns and the output, rows without padding.
struct RgbaFrames {
    FrameSize size;
    // Four bytes per pixel with no padding: 8,294,400 for 1920x1080.
    size_t bytes;
    std::vector<uint32_t> a, b, out;
};

// Frames are made on first use and then found again by size. The unique_ptr keeps each address
// fixed while the vector grows, so closures may hold the bare pointer.
RgbaFrames* RgbaFramesFor(FrameSize s) {
    static std::vector<std::unique_ptr<RgbaFrames>> cache;
    for (auto& f : cache) {
        if (f->size.width == s.width && f->size.height == s.height) return f.get();
    }
    std::unique_ptr<RgbaFrames> f(new RgbaFrames());
    f->size = s;
    const size_t pixels = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    f->bytes = pixels * 4;
    f->a.resize(pixels);
    f->b.resize(pixels);
    f->out.assign(pixels, 0);
    uint32_t x = 12345;
    // The fixed seed and wrapping 32-bit arithmetic give the same pixels in every run. The XOR
    // constant has bits set in each of its four bytes, so A and B differ in every channel of every
    // pixel.
    for (size_t i = 0; i < pixels; ++i) {
        x = x * 1103515245u + 12345u;
        f->a[i] = x;
        f->b[i] = x ^ 0x5A5A5A5Au;
    }
    cache.push_back(std::move(f));
    return cache.back().get();
}

// Without row padding the whole frame is one block, so a single memcpy does it.
std::function<void()> FrameCopy(RgbaFrames* f) {
    return [f] { std::memcpy(f->out.data(), f->b.data(), f->bytes); };
}

// One instance per case, made and set up outside the timed loop.
void RunUpdate2(benchmark::State& st, FrameSize s, uint32_t dir, float p, double border) {
    RgbaFrames* f = RgbaFramesFor(s);
    f0r_instance_t inst =
        g_plugin.construct(static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
    // Returning without calling Run marks just this case as failed; the remaining cases still run.
    if (inst == nullptr) {
        st.SkipWithError("f0r_construct failed");
        return;
    }
    // frei0r takes parameter values by address: a double for a number and a char pointer for a
    // string. So direction is passed as the address of the pointer, and progress is widened from
    // float first.
    double progress = p;
    const char* direction = dir == EFF_DIR_GROW ? "grow" : "shrink";
    g_plugin.setParam(inst, &progress, 0);
    g_plugin.setParam(inst, &direction, 1);
    g_plugin.setParam(inst, &border, 2);
    Run(
        st,
        [f, inst] {
            // The time argument is a constant 0.0 and the third input is null, since the two clips
            // are the only inputs.
            g_plugin.update2(inst, 0.0, f->a.data(), f->b.data(), nullptr, f->out.data());
        },
        FrameCopy(f), f->bytes);
    // Only after Run, whose body still uses the instance.
    g_plugin.destruct(inst);
}

const FrameSize kRgbaSizes[] = {{720, 480}, {1920, 1080}};

void RegisterUpdate2Cases() {
    for (FrameSize s : kRgbaSizes) {
        benchmark::RegisterBenchmark(("rgba-memcpy/" + SizeName(s)).c_str(),
                                     [s](benchmark::State& st) {
                                         RgbaFrames* f = RgbaFramesFor(s);
                                         Run(st, FrameCopy(f), FrameCopy(f), f->bytes);
                                     })
            ->UseManualTime();
        for (uint32_t dir : kDirections) {
            for (float p : kProgressSweep) {
                benchmark::RegisterBenchmark(
                    CaseName("update2", s, dir, p).c_str(),
                    [s, dir, p](benchmark::State& st) { RunUpdate2(st, s, dir, p, 0.0); })
                    ->UseManualTime();
            }
        }
        // Same size, direction and progress as one of the sweep's cases, so the difference between
        // the two is the cost of the border.
        benchmark::RegisterBenchmark(
            CaseName("update2-border4", s, EFF_DIR_GROW, 0.5f).c_str(),
            [s](benchmark::State& st) { RunUpdate2(st, s, EFF_DIR_GROW, 0.5f, 4.0); })
            ->UseManualTime();
    }
}

// ScaleRect on 4-byte pixels: the whole 1920x1080 frame into a box.
struct Rgba4Case {
    const char* name;
    int32_t dstWidth, dstHeight;
};
// Each box is a share of 1920x1080 cut down to whole pixels: 0.999 gives 1918.08 by 1078.92, hence
// 1918x1078.
const Rgba4Case kRgba4Cases[] = {{"shrink2x", 960, 540},
                                 {"box0.25", 480, 270},
                                 {"box0.75", 1440, 810},
                                 {"box0.999", 1918, 1078}};

void RegisterScaleCases() {
    const FrameSize s = {1920, 1080};
    for (const Rgba4Case& k : kRgba4Cases) {
        const size_t dstBytes = static_cast<size_t>(k.dstWidth) * 4 * k.dstHeight;
        const size_t pitch = static_cast<size_t>(s.width) * 4;
        // Builds the baseline for one box: its rows, stepped by the full frame's pitch. For
        // box0.25 that is 270 rows of 1920 bytes, 7680 bytes apart.
        auto copy = [k, pitch](RgbaFrames* f) {
            return [f, k, pitch] {
                auto* d = reinterpret_cast<uint8_t*>(f->out.data());
                const auto* a = reinterpret_cast<const uint8_t*>(f->a.data());
                for (int32_t r = 0; r < k.dstHeight; ++r) {
                    std::memcpy(d + r * pitch, a + r * pitch, static_cast<size_t>(k.dstWidth) * 4);
                }
            };
        };
        for (bool fast : {true, false}) {
            const std::string name =
                std::string(fast ? "rgba-scale-fast/" : "rgba-scale-portable/") + k.name;
            benchmark::RegisterBenchmark(name.c_str(), [s, k, fast, pitch, copy,
                                                        dstBytes](benchmark::State& st) {
                RgbaFrames* f = RgbaFramesFor(s);
                // The portable copy alone: no instruction set for the kernels.
                const uint32_t before = qv::MaskCpuFlags(fast ? qv::kCpuAll : 0u);
                Run(
                    st,
                    [f, k, pitch] {
                        qv::ScaleRect(4, reinterpret_cast<const uint8_t*>(f->a.data()), 1920u,
                                      1080u, reinterpret_cast<uint8_t*>(f->out.data()), k.dstWidth,
                                      k.dstHeight, static_cast<uint16_t>(pitch));
                    },
                    copy(f), dstBytes);
                // Puts back the mask that the first call returned; otherwise a portable case would
                // slow down every later one.
                qv::MaskCpuFlags(before);
            })->UseManualTime();
        }
    }
}

}  // namespace

// The plug-in is loaded first, so a wrong path or missing export stops the program before anything
// is registered or timed.
int main(int argc, char** argv) {
    LoadPlugin();
    RegisterUpdate2Cases();
    RegisterScaleCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
