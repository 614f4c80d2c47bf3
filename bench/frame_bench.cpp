// Native benchmarks: krDLLApplyEffect on whole undecorated frames over a
// progress sweep in both directions, ScaleRect alone, and in the same binary
// the baselines: memcpy of the region, the plain literal loops, OpenCV
// INTER_NEAREST, libyuv RGBScale (kFilterNone) and libswscale SWS_POINT,
// each of the three libraries with the same band copies around the box and
// on one thread. scripts/bench.sh turns the JSON output into ratios to the
// memcpy of the same size.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <libyuv/scale_rgb.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/timed_ratio.h"
#include "platform/thread_pool.h"
#include "platform/thread_pool_test.h"

using namespace qvbench;

namespace {

// Registers every case by name first and lets Google Benchmark run them afterwards. Each
// registered lambda fetches the shared frame set of its size, prepares a request or box job, and
// hands Run the body to time, a memcpy baseline and the byte count. Preparation stays outside the
// body, so only the drawing itself is measured. All cases of one size write to the same output
// buffer, and the worker limit and OpenCV's thread count are process-wide, so the threaded cases
// put both back when they finish.
int g_context;  // any non-null context

// Counts 3 bytes per pixel and leaves out row padding, which is exactly what CopyRegionRows moves:
// 1920x1080 gives 6,220,800. The cast comes first, so the whole product is computed in size_t.
size_t RegionBytes(FrameSize s) { return static_cast<size_t>(s.width) * 3 * s.height; }

// The closure keeps only the pointer. That is enough because FramesFor holds each frame set
// through a unique_ptr in a static cache, so its address stays the same when the cache grows.
std::function<void()> RegionCopy(Frames* f) {
    return [f] {
        CopyRegionRows(f->out.data(), f->b.data(), f->size.width, f->size.height, f->pitch);
    };
}

// One swscale context per geometry, made outside the timed loop.
SwsContext* SwsFor(int sw, int sh, int dw, int dh) {
    // Google Benchmark may call a case's function several times while it settles the iteration
    // count. The map hands the later calls the context that the first one made. Pixel format and
    // filter are the same for all contexts, so the four sizes are a complete key.
    static std::map<std::tuple<int, int, int, int>, SwsContext*> contexts;
    auto key = std::make_tuple(sw, sh, dw, dh);
    auto it = contexts.find(key);
    if (it != contexts.end()) return it->second;
    SwsContext* c = sws_getContext(sw, sh, AV_PIX_FMT_BGR24, dw, dh, AV_PIX_FMT_BGR24, SWS_POINT,
                                   nullptr, nullptr, nullptr);
    // Thrown before the map is touched, so a null context is never stored and never reaches
    // sws_scale.
    if (c == nullptr) throw std::runtime_error("sws_getContext failed");
    contexts[key] = c;
    return c;
}

// Each size gets one memcpy case plus five renderers for each of 2 directions and 6 progress
// values: 1 + 60 cases, 183 over the three sizes. The lambdas capture size, direction and progress
// by value because they run long after these loops have ended.
void RegisterFrameCases() {
    for (FrameSize s : kFrameSizes) {
        // The copy is timed against itself, so its ratio should come out near 1, and the distance
        // from 1 shows the noise of the measurement.
        benchmark::RegisterBenchmark(("memcpy/" + SizeName(s)).c_str(), [s](benchmark::State& st) {
            Frames* f = FramesFor(s);
            Run(st, RegionCopy(f), RegionCopy(f), RegionBytes(s));
        })->UseManualTime();
        for (uint32_t dir : kDirections) {
            for (float p : kProgressSweep) {
                benchmark::RegisterBenchmark(
                    CaseName("apply", s, dir, p).c_str(),
                    [s, dir, p](benchmark::State& st) {
                        Frames* f = FramesFor(s);
                        // Built once per run and captured by reference, which holds because Run is
                        // done with the body before this lambda returns. The call receives nothing
                        // but the request, so whatever it derives from it counts in its time.
                        const EffFrame req = Request(f, dir, p);
                        Run(
                            st, [&req] { krDLLApplyEffect(&g_context, &req, nullptr); },
                            RegionCopy(f), RegionBytes(s));
                    })
                    ->UseManualTime();
                benchmark::RegisterBenchmark(CaseName("plain", s, dir, p).c_str(),
                                             [s, dir, p](benchmark::State& st) {
                                                 Frames* f = FramesFor(s);
                                                 // The box is worked out before timing starts, so the
                                                 // plain loops and the three libraries are charged
                                                 // for the band copies and the scaling only.
                                                 const BoxJob j = JobFor(f, dir, p);
                                                 Run(
                                                     st, [f, &j] { RenderPlain(f, j); },
                                                     RegionCopy(f), RegionBytes(s));
                                             })
                    ->UseManualTime();
                benchmark::RegisterBenchmark(
                    CaseName("opencv", s, dir, p).c_str(),
                    [s, dir, p](benchmark::State& st) {
                        Frames* f = FramesFor(s);
                        const BoxJob j = JobFor(f, dir, p);
                        // The setting is process-wide, so the case sets it for itself rather than
                        // rely on what ran before.
                        cv::setNumThreads(1);
                        // Wraps the inner clip without copying it. The constructor takes rows
                        // before columns and a non-const pointer, hence the cast; the resize below
                        // only reads from it.
                        const cv::Mat src(s.height, s.width, CV_8UC3, const_cast<uint8_t*>(j.inner),
                                          f->pitch);
                        Run(
                            st,
                            [&] {
                                CopyBands(f->out.data(), j.outer, s.width, s.height, f->pitch,
                                          j.box);
                                // With an empty box the bands already cover the whole frame.
                                // cv::resize would also reject an empty target size when both
                                // scale factors are 0.
                                if (j.boxWidth > 0 && j.boxHeight > 0) {
                                    cv::Mat dst(j.boxHeight, j.boxWidth, CV_8UC3, j.boxStart,
                                                f->pitch);
                                    // The target header already has the requested size and type,
                                    // so resize keeps its buffer and writes straight into the
                                    // output frame. Otherwise it would allocate a new picture and
                                    // the frame would stay unchanged. The zero factors make it
                                    // derive the scale from the two sizes.
                                    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_NEAREST);
                                }
                            },
                            RegionCopy(f), RegionBytes(s));
                    })
                    ->UseManualTime();
                benchmark::RegisterBenchmark(CaseName("libyuv", s, dir, p).c_str(),
                                             [s, dir, p](benchmark::State& st) {
                                                 Frames* f = FramesFor(s);
                                                 const BoxJob j = JobFor(f, dir, p);
                                                 // One stride serves both sides: the box lies inside
                                                 // the output frame, so stepping down one box row
                                                 // means stepping a full frame row, however narrow
                                                 // the box is.
                                                 const int stride = static_cast<int>(f->pitch);
                                                 Run(
                                                     st,
                                                     [&] {
                                                         CopyBands(f->out.data(), j.outer, s.width,
                                                                   s.height, f->pitch, j.box);
                                                         if (j.boxWidth > 0 && j.boxHeight > 0) {
                                                             libyuv::RGBScale(
                                                                 j.inner, stride, s.width, s.height,
                                                                 j.boxStart, stride, j.boxWidth,
                                                                 j.boxHeight, libyuv::kFilterNone);
                                                         }
                                                     },
                                                     RegionCopy(f), RegionBytes(s));
                                             })
                    ->UseManualTime();
                benchmark::RegisterBenchmark(
                    CaseName("swscale", s, dir, p).c_str(),
                    [s, dir, p](benchmark::State& st) {
                        Frames* f = FramesFor(s);
                        const BoxJob j = JobFor(f, dir, p);
                        // Decided once and used twice, for making the context and inside the body,
                        // so the null context of an empty box is never passed on.
                        const bool box = j.boxWidth > 0 && j.boxHeight > 0;
                        // Fetched before Run, because building a context is costly and would
                        // otherwise land in the timed calls.
                        SwsContext* c =
                            box ? SwsFor(s.width, s.height, j.boxWidth, j.boxHeight) : nullptr;
                        // BGR24 is a packed format, so only the first plane is used. The other
                        // entries of the four-element arrays stay null or 0.
                        const int stride[4] = {static_cast<int>(f->pitch), 0, 0, 0};
                        const uint8_t* const srcPlanes[4] = {j.inner, nullptr, nullptr, nullptr};
                        uint8_t* const dstPlanes[4] = {j.boxStart, nullptr, nullptr, nullptr};
                        Run(
                            st,
                            [&] {
                                CopyBands(f->out.data(), j.outer, s.width, s.height, f->pitch,
                                          j.box);
                                // The source goes in as a single slice, from row 0 over the full
                                // height, so one call yields the complete box.
                                if (box)
                                    sws_scale(c, srcPlanes, stride, 0, s.height, dstPlanes, stride);
                            },
                            RegionCopy(f), RegionBytes(s));
                    })
                    ->UseManualTime();
            }
        }
    }
}

// memcpy of a ScaleRect case's destination rectangle.
std::function<void()> RectCopy(Frames* f, ScaleCase k) {
    // Takes the case by value, so the closure does not depend on the caller's copy. Rows are as
    // long as the destination but step by the source frame's pitch, as in ScaleRect's output:
    // shrink2x copies 540 rows of 2880 bytes.
    return
        [f, k] { CopyRegionRows(f->out.data(), f->a.data(), k.dst.width, k.dst.height, f->pitch); };
}

// Three cases per geometry: the copy, ScaleRect and ScaleRectPlain. Both scalers read clip A and
// write from the first output byte with the same pitch, so their figures can be compared directly.
void RegisterScaleCases() {
    for (const ScaleCase& k : kScaleCases) {
        const std::string name = k.name;
        // Counts bytes written, not source bytes read. For shrink2x that is 960 * 3 * 540 =
        // 1,555,200, a quarter of the source picture.
        const size_t dstBytes = static_cast<size_t>(k.dst.width) * 3 * k.dst.height;
        benchmark::RegisterBenchmark(("scale-memcpy/" + name).c_str(), [k, dstBytes](
                                                                           benchmark::State& st) {
            Frames* f = FramesFor(k.src);
            Run(st, RectCopy(f, k), RectCopy(f, k), dstBytes);
        })->UseManualTime();
        benchmark::RegisterBenchmark(("scale-fast/" + name).c_str(), [k, dstBytes](
                                                                         benchmark::State& st) {
            Frames* f = FramesFor(k.src);
            Run(
                st,
                [f, k] {
                    // The pitch is narrowed to 16 bits for this call. The widest source here has
                    // 1920 pixels, 5760 bytes of them per row, well below 65,535.
                    qv::ScaleRect(3, f->a.data(), static_cast<uint32_t>(k.src.width),
                                  static_cast<uint32_t>(k.src.height), f->out.data(), k.dst.width,
                                  k.dst.height, static_cast<uint16_t>(f->pitch));
                },
                RectCopy(f, k), dstBytes);
        })->UseManualTime();
        benchmark::RegisterBenchmark(("scale-plain/" + name).c_str(), [k, dstBytes](
                                                                          benchmark::State& st) {
            Frames* f = FramesFor(k.src);
            Run(
                st,
                [f, k] {
                    qv::ScaleRectPlain(3, f->a.data(), static_cast<uint32_t>(k.src.width),
                                       static_cast<uint32_t>(k.src.height), f->out.data(),
                                       k.dst.width, k.dst.height, static_cast<uint16_t>(f->pitch));
                },
                RectCopy(f, k), dstBytes);
        })->UseManualTime();
    }
}

// Frames over several threads, run by scripts/bench.sh on a few cores of
// their own (every other case runs pinned to one core, where the worker
// policy gives one thread). Every ratio is to the single-threaded memcpy
// of the region, timed after each call as everywhere else.
//   mt-apply   krDLLApplyEffect with the default worker policy
//   mt-apply1  the same limited to one thread (QUORVANDINE_THREADS=1)
//   mt-memcpy  the region's rows cut into as many slices as mt-apply
//              uses, each copied by one thread of the same pool
//   mt-opencv  cv::resize INTER_NEAREST and the band copies, both spread
//              over OpenCV's own threads (as many as mt-apply uses)
//   mt-small   smaller frames at progress 0.5 with the limit given by the
//              last name part (threads), for the threshold below which
//              frames stay on one thread
void RegisterThreadCases() {
    for (FrameSize s : kFrameSizes) {
        benchmark::RegisterBenchmark(("mt-memcpy/" + SizeName(s)).c_str(), [s](benchmark::State&
                                                                                   st) {
            // Limit 0 selects the default worker policy, the same as for mt-apply, so both run
            // with the same number of threads.
            PoolSetWorkerLimit(0);
            Frames* f = FramesFor(s);
            // The limit is read once, so the slice count, the thread count and the reported
            // counter agree. With 4 slices of 1080 rows, CopySliceRows gives slice 1 the rows 270
            // to 539.
            SliceCopy c = {f, PoolWorkerLimit()};
            Run(
                st, [&c] { PoolRunSlices(CopySliceRows, &c, c.slices, c.slices); }, RegionCopy(f),
                RegionBytes(s));
            st.counters["threads"] = c.slices;
        })->UseManualTime();
        for (uint32_t dir : kDirections) {
            for (float p : kProgressSweep) {
                for (const int32_t limit : {0, 1}) {
                    const char* kind = limit == 0 ? "mt-apply" : "mt-apply1";
                    benchmark::RegisterBenchmark(
                        CaseName(kind, s, dir, p).c_str(),
                        [s, dir, p, limit](benchmark::State& st) {
                            // Set when the case runs, not when it is registered: registration
                            // finishes before the first case starts, so a limit set there would be
                            // overwritten by the next one.
                            PoolSetWorkerLimit(limit);
                            Frames* f = FramesFor(s);
                            const EffFrame req = Request(f, dir, p);
                            Run(
                                st, [&req] { krDLLApplyEffect(&g_context, &req, nullptr); },
                                RegionCopy(f), RegionBytes(s));
                            // Read before the reset below, otherwise an mt-apply1 case would
                            // report the default policy's count.
                            st.counters["threads"] = PoolWorkerLimit();
                            PoolSetWorkerLimit(0);
                        })
                        ->UseManualTime();
                }
                benchmark::RegisterBenchmark(
                    CaseName("mt-opencv", s, dir, p).c_str(),
                    [s, dir, p](benchmark::State& st) {
                        PoolSetWorkerLimit(0);
                        const int threads = PoolWorkerLimit();
                        // OpenCV has its own threads, so it is told the pool's count explicitly to
                        // make the comparison with mt-apply even.
                        cv::setNumThreads(threads);
                        Frames* f = FramesFor(s);
                        const BoxJob j = JobFor(f, dir, p);
                        const cv::Mat src(s.height, s.width, CV_8UC3, const_cast<uint8_t*>(j.inner),
                                          f->pitch);
                        Run(
                            st,
                            [&] {
                                // Returns only when all row ranges are done, so the bands are
                                // complete before the resize starts its own parallel work.
                                cv::parallel_for_(
                                    cv::Range(0, s.height), [&](const cv::Range& rows) {
                                        const size_t at =
                                            static_cast<size_t>(rows.start) * f->pitch;
                                        // Each range shifts its own copy of the box, since ranges
                                        // run at the same time and share j. For rows 270 to 539
                                        // and a box from 100 to 900, the edges become -170 and
                                        // 630, so all 270 local rows count as box rows and get
                                        // only the side strips. CopyBands compares signed values,
                                        // so a negative top works.
                                        RefBox box = j.box;
                                        box.top -= rows.start;
                                        box.bottom -= rows.start;
                                        CopyBands(f->out.data() + at, j.outer + at, s.width,
                                                  rows.end - rows.start, f->pitch, box);
                                    });
                                if (j.boxWidth > 0 && j.boxHeight > 0) {
                                    cv::Mat dst(j.boxHeight, j.boxWidth, CV_8UC3, j.boxStart,
                                                f->pitch);
                                    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_NEAREST);
                                }
                            },
                            RegionCopy(f), RegionBytes(s));
                        st.counters["threads"] = threads;
                        // Back to the single thread that main set, for whatever runs next.
                        cv::setNumThreads(1);
                    })
                    ->UseManualTime();
            }
        }
    }
    // All of these are smaller than the smallest size of the main sweep, apart from 640x480, which
    // comes close to its 720x480.
    const FrameSize small[] = {{160, 120}, {240, 180}, {320, 240},
                               {352, 288}, {480, 360}, {640, 480}};
    for (FrameSize s : small) {
        for (const int32_t threads : {1, 2, 4}) {
            benchmark::RegisterBenchmark(
                ("mt-small/" + SizeName(s) + "/" + std::to_string(threads)).c_str(),
                [s, threads](benchmark::State& st) {
                    PoolSetWorkerLimit(threads);
                    // Switched on for this case alone and back to 0 after Run, together with the
                    // worker limit, so the other cases keep the pool's normal behaviour.
                    PoolTestSliceSmallFrames(1);
                    Frames* f = FramesFor(s);
                    // Direction and progress are fixed, so only frame size and thread count vary
                    // between these cases.
                    const EffFrame req = Request(f, EFF_DIR_GROW, 0.5f);
                    Run(
                        st, [&req] { krDLLApplyEffect(&g_context, &req, nullptr); }, RegionCopy(f),
                        RegionBytes(s));
                    PoolTestSliceSmallFrames(0);
                    PoolSetWorkerLimit(0);
                })
                ->UseManualTime();
        }
    }
}

}  // namespace

// Registration has to come before RunSpecifiedBenchmarks, which picks from the registered names by
// the filter that Initialize read from the command line. Initialize also removes the flags it
// knows, so anything left over is a mistyped option and ends the program before a case is run.
int main(int argc, char** argv) {
    cv::setNumThreads(1);
    RegisterScaleCases();
    RegisterFrameCases();
    RegisterThreadCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
