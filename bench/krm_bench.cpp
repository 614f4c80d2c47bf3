// The frame benchmark for 32-bit Windows, run under Wine: loads the real
// Quorvandine.krm with LoadLibraryA and calls krDLLApplyEffect through
// GetProcAddress, as a host does. Google Benchmark is not available for
// mingw, so this is a small harness with the same cases and names as the
// native benchmark: each case repeats until a sample lasts at least
// min-time / 9, nine samples are taken with QueryPerformanceCounter, every
// call in them followed by a memcpy of the same bytes, timed on its own, and
// the medians are printed as "name<TAB>nanoseconds per call<TAB>ratio to
// memcpy". Before it is
// timed, each frame from the .krm is compared with the plain loops' frame;
// a difference ends the run with exit code 1.
//
//   krm_bench PLUGIN.krm [--min-time=SECONDS] [--filter=TEXT] [--threaded] [--size=WxH]
//
// --size: frames of that size alone instead of the three of the sweep (for
// where a frame starts to gain from threads).
// --threaded: only the frames and the region memcpy, the frames named
// "mt-apply/..." (the plug-in's threads as QUORVANDINE_THREADS and the
// processors give them), and "mt-memcpy/SIZE": the region's rows cut into
// as many slices as the worker policy gives, copied on the system thread
// pool as the plug-in does it. Every ratio stays one to the
// single-threaded memcpy; a fourth column gives the median call's.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "platform/thread_pool.h"

using namespace qvbench;

namespace {

typedef int32_t(KRAPI* ApplyEffectFn)(void*, const EffFrame*, void*);

double g_minTime = 0.2;
std::string g_filter;
bool g_threaded = false;
std::vector<FrameSize> g_sizes(std::begin(kFrameSizes), std::end(kFrameSizes));

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER freq) {
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Nine samples of `iterations` calls of body, each call followed by one of
// baseline (the memcpy of the same bytes), timed apart: the ratio of a
// sample compares the two under the same machine load, call by call.
void Measure(const std::string& name, const std::function<void()>& body,
             const std::function<void()>& baseline) {
    if (name.find(g_filter) == std::string::npos) return;
    LARGE_INTEGER freq, t0, t1, t2;
    QueryPerformanceFrequency(&freq);
    body();  // warm the caches and the code
    const int kSamples = 9;
    const double sampleTime = g_minTime / kSamples;
    long iterations = 1;
    for (;;) {
        QueryPerformanceCounter(&t0);
        for (long i = 0; i < iterations; ++i) body();
        QueryPerformanceCounter(&t1);
        const double s = Seconds(t0, t1, freq);
        if (s >= sampleTime || iterations >= (1L << 24)) break;
        iterations =
            s <= 0 ? iterations * 10
                   : std::max(iterations + 1, static_cast<long>(iterations * sampleTime * 1.2 / s));
    }
    std::vector<double> times, ratios, perCall;
    for (int k = 0; k < kSamples; ++k) {
        double bodySeconds = 0;
        double baseSeconds = 0;
        for (long i = 0; i < iterations; ++i) {
            QueryPerformanceCounter(&t0);
            body();
            QueryPerformanceCounter(&t1);
            baseline();
            QueryPerformanceCounter(&t2);
            const double b = Seconds(t0, t1, freq);
            const double base = Seconds(t1, t2, freq);
            bodySeconds += b;
            baseSeconds += base;
            if (g_threaded && base > 0 && perCall.size() < 65536) perCall.push_back(b / base);
        }
        times.push_back(bodySeconds * 1e9 / static_cast<double>(iterations));
        ratios.push_back(baseSeconds > 0 ? bodySeconds / baseSeconds : 0);
    }
    std::sort(times.begin(), times.end());
    std::sort(ratios.begin(), ratios.end());
    if (g_threaded && !perCall.empty()) {
        // And the median call, on a fourth column: what a frame takes when
        // the machine's other work does not happen to stall one of its
        // threads.
        std::nth_element(perCall.begin(), perCall.begin() + perCall.size() / 2, perCall.end());
        std::printf("%s\t%.1f\t%.4f\t%.4f\n", name.c_str(), times[kSamples / 2],
                    ratios[kSamples / 2], perCall[perCall.size() / 2]);
    } else {
        std::printf("%s\t%.1f\t%.4f\n", name.c_str(), times[kSamples / 2], ratios[kSamples / 2]);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: krm_bench PLUGIN.krm [--min-time=SECONDS] [--filter=TEXT]\n");
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "--min-time=", 11) == 0) {
            g_minTime = std::atof(argv[i] + 11);
        } else if (std::strncmp(argv[i], "--filter=", 9) == 0) {
            g_filter = argv[i] + 9;
        } else if (std::strcmp(argv[i], "--threaded") == 0) {
            g_threaded = true;
        } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
            FrameSize s = {0, 0};
            if (std::sscanf(argv[i] + 7, "%dx%d", &s.width, &s.height) != 2 || s.width < 2 ||
                s.height < 2 || s.width > EFF_MAX_WIDTH) {
                std::fprintf(stderr, "krm_bench: --size %s: expected WxH\n", argv[i] + 7);
                return 1;
            }
            g_sizes.assign(1, s);
        } else {
            std::fprintf(stderr, "krm_bench: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    FARPROC proc = GetProcAddress(module, "krDLLApplyEffect");
    ApplyEffectFn apply = nullptr;
    std::memcpy(&apply, &proc, sizeof apply);  // the export's real type
    if (apply == nullptr) {
        std::fprintf(stderr, "%s: no export krDLLApplyEffect\n", argv[1]);
        return 1;
    }
    int context = 0;

    for (const ScaleCase& k : kScaleCases) {
        if (g_threaded) break;
        const std::string name = k.name;
        Frames* f = FramesFor(k.src);
        const uint32_t sw = static_cast<uint32_t>(k.src.width);
        const uint32_t sh = static_cast<uint32_t>(k.src.height);
        const uint16_t pitch = static_cast<uint16_t>(f->pitch);
        const auto rect = [&] {
            CopyRegionRows(f->out.data(), f->a.data(), k.dst.width, k.dst.height, f->pitch);
        };
        Measure("scale-memcpy/" + name, rect, rect);
        Measure(
            "scale-fast/" + name,
            [&] {
                qv::ScaleRect(3, f->a.data(), sw, sh, f->out.data(), k.dst.width, k.dst.height,
                              pitch);
            },
            rect);
        Measure(
            "scale-plain/" + name,
            [&] {
                qv::ScaleRectPlain(3, f->a.data(), sw, sh, f->out.data(), k.dst.width, k.dst.height,
                                   pitch);
            },
            rect);
    }

    for (FrameSize s : g_sizes) {
        if (SizeName(s).find(g_filter) == std::string::npos &&
            g_filter.find(SizeName(s)) == std::string::npos) {
            continue;  // no frames allocated for a size nobody measures
        }
        Frames* f = FramesFor(s);
        const auto region = [&] {
            CopyRegionRows(f->out.data(), f->b.data(), s.width, s.height, f->pitch);
        };
        Measure("memcpy/" + SizeName(s), region, region);
        if (g_threaded) {
            SliceCopy c = {f, PoolWorkerLimit()};
            Measure(
                "mt-memcpy/" + SizeName(s),
                [&c] { PoolRunSlices(CopySliceRows, &c, c.slices, c.slices); }, region);
        }
        for (uint32_t dir : kDirections) {
            for (float p : kProgressSweep) {
                const EffFrame req = Request(f, dir, p);
                const BoxJob j = JobFor(f, dir, p);
                const std::string name = CaseName(g_threaded ? "mt-apply" : "apply", s, dir, p);
                if (name.find(g_filter) != std::string::npos) {
                    // Every case is first checked against the plain loops.
                    RenderPlain(f, j);
                    const std::vector<uint8_t> expected = f->out;
                    std::fill(f->out.begin(), f->out.end(), 0);
                    if (apply(&context, &req, nullptr) != 1 || f->out != expected) {
                        std::fprintf(stderr, "%s: output differs from the plain loops\n",
                                     name.c_str());
                        return 1;
                    }
                }
                Measure(
                    name,
                    [&] {
                        if (apply(&context, &req, nullptr) != 1) std::abort();
                    },
                    region);
                if (!g_threaded) {
                    Measure(
                        CaseName("plain", s, dir, p), [&] { RenderPlain(f, j); }, region);
                }
            }
        }
    }
    FreeLibrary(module);
    return 0;
}
