// quorvandine: joins two clips with the Quorvandine transition, as ffmpeg's
// xfade does (clip A, the transition while both play, then the rest of clip
// B, with the sound crossfaded), or renders the transition alone
// (--transition-only), calling krDLLApplyEffect once per frame as a host would.
//
// A run: the options (options.cpp), the clips as named (inputs.cpp), the plan
// of outputs (outputs.cpp), then the clips opened and timed (Plan), the sinks
// and the engine, and the pipeline.
#include <malloc.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/thread_pool.h"
#include "plugin/effect_api.h"
#include "render/box_transition.h"
#include "tools/common/effect_request.h"
#include "tools/common/output_file.h"
#include "tools/quorvandine/engine.h"
#include "tools/quorvandine/inputs.h"
#include "tools/quorvandine/krm_pieces.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/options.h"
#include "tools/quorvandine/outputs.h"
#include "tools/quorvandine/pipeline.h"
#include "tools/quorvandine/sinks.h"

namespace cli {
namespace {

using tool::ToolError;

[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& why) {
    throw ToolError(option + " " + (value.empty() ? "''" : value) + ": " + why);
}

// The clips, or the two built-in ones.
void OpenClips(const Options& o, const Settings& s, std::unique_ptr<Clip>* a,
               std::unique_ptr<Clip>* b) {
    if (o.clips.empty()) {
        const int w = s.width > 0 ? s.width : 640, h = s.height > 0 ? s.height : 360;
        *a = Clip::Builtin(0, w, h);
        *b = Clip::Builtin(1, w, h);
    } else {
        *a = Clip::Open(FileUrl(o.clips[0]));
        *b = Clip::Open(FileUrl(o.clips[1]));
    }
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", s);
    return text;
}

// Output size, rate, format and the transition's timing, checked against the clips.
void Plan(const Options& o, Settings* s, const Clip& a, const Clip& b) {
    Job& job = s->job;
    Picture& p = job.picture;
    p.width = s->width > 0 ? s->width : a.Width();
    p.height = s->height > 0 ? s->height : a.Height();
    if (p.width > EFF_MAX_WIDTH) {
        throw ToolError(a.Name() + ": " + std::to_string(p.width) +
                        " pixels wide; the plug-in takes at most " + std::to_string(EFF_MAX_WIDTH) +
                        " (use --size)");
    }
    if (s->evenSize) {  // a 4:2:0 encoder among the outputs
        p.width += p.width & 1;
        p.height += p.height & 1;
    }
    if (static_cast<double>(qv::FramePitch(p.width)) * p.height > 128.0 * 1024 * 1024) {
        Bad("--size", std::to_string(p.width) + "x" + std::to_string(p.height),
            "frames over 128 MiB are not supported");
    }
    if (!s->haveFps && !o.clips.empty()) p.rate = a.Rate();
    if (s->maxRate.num > 0 && av_cmp_q(p.rate, s->maxRate) > 0) p.rate = s->maxRate;
    p.format = s->format;
    p.matrix = MatrixForHeight(p.height);
    const double rate = av_q2d(p.rate);
    job.transitionFrames =
        s->frames > 0 ? s->frames : static_cast<int>(std::lround(s->duration * rate));
    const std::string durationText = o.duration.empty() ? o.frames : o.duration;
    const std::string durationOption = o.frames.empty() ? "--duration" : "--frames";
    if (job.transitionFrames < 2 || job.transitionFrames > 100000) {
        Bad(durationOption, durationText.empty() ? Seconds(s->duration) : durationText,
            "gives " + std::to_string(job.transitionFrames) + " frames at " +
                std::to_string(rate).substr(0, 6) +
                " fps; the transition needs 2 to 100000 frames");
    }
    const double transition = job.transitionFrames / rate;
    if (!job.transitionOnly) {
        // Lengths as the clips decode, in whole frames at the output rate.
        const int64_t framesA = a.Frames(p.rate);
        job.framesB = b.Frames(p.rate);
        if (job.framesB < job.transitionFrames) {
            Bad(durationOption, durationText.empty() ? Seconds(transition) : durationText,
                "longer than clip B (" + Seconds(b.Seconds()) + ")");
        }
        if (s->offset < 0) {
            job.offsetFrames = framesA - job.transitionFrames;
            if (job.offsetFrames < 0) {
                Bad(durationOption, durationText.empty() ? Seconds(transition) : durationText,
                    "longer than clip A (" + Seconds(a.Seconds()) + ")");
            }
        } else {
            job.offsetFrames = std::llround(s->offset * rate);
            if (job.offsetFrames + job.transitionFrames > framesA) {
                Bad("--offset", o.offset,
                    "the transition would run past the end of clip A (" + Seconds(a.Seconds()) +
                        "; offset + " + Seconds(transition) + " of transition)");
            }
        }
        for (const Clip* clip : {&a, &b}) {
            if (!clip->Notice().empty())
                std::fprintf(stderr, "quorvandine: %s\n", clip->Notice().c_str());
        }
    }
    EffectRequest& r = job.request;
    r.left = 0;
    r.top = 0;
    r.width = p.width;
    r.height = p.height;
    if (s->haveRegion) {
        const long* v = s->region;
        if (v[0] + v[2] > p.width || v[1] + v[3] > p.height) {
            Bad("--region", o.region,
                "outside the " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                    " frame");
        }
        r.left = static_cast<int32_t>(v[0]);
        r.top = static_cast<int32_t>(v[1]);
        r.width = static_cast<int32_t>(v[2]);
        r.height = static_cast<int32_t>(v[3]);
    }
    if (!a.HasAudio() && !b.HasAudio()) job.audio = false;
}

// --threads: the linked-in plug-in takes the limit directly; Quorvandine.krm
// under Wine reads it from the environment krm-host.exe inherits.
void ApplyThreads(int threads) {
    if (threads <= 0) return;
    PoolSetWorkerLimit(threads);
    setenv("QUORVANDINE_THREADS", std::to_string(threads).c_str(), 1);
}

// A GIF gets one palette made from the whole output: a first pass over freshly
// opened clips feeds palettegen, which keeps statistics only.
void MakePalettes(const Options& o, const Settings& s, Engine* engine,
                  const std::vector<std::unique_ptr<Sink>>& sinks) {
    std::unique_ptr<Clip> a, b;
    OpenClips(o, s, &a, &b);
    Job first = s.job;
    first.audio = false;
    first.progressLabel = "GIF palette, pass 1 of 2";
    std::vector<std::unique_ptr<Sink>> palette;
    palette.push_back(OpenPaletteSink(s.job.picture, "the GIF's palette"));
    RunJob(first, a.get(), b.get(), engine, palette, nullptr);
    for (const auto& sink : sinks) {
        if (sink->NeedsPalette()) sink->SetPalette(palette[0]->Palette());
    }
}

int Run(const Options& o) {
    av_log_set_level(o.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    Settings s = SettingsOf(o);
    CheckInputs(o.clips);
    OutputPlan outputs = PlanOutputs(o, s.encoder.overwrite, o.clips);
    s.format = outputs.format;
    s.evenSize = outputs.evenSize;
    s.maxRate = outputs.maxRate;
    KrmPieces pieces;
    if (s.engine == EngineKind::kKrm) pieces = FindKrmPieces(o.krm, o.krmHost);

    std::unique_ptr<Clip> a, b;
    OpenClips(o, s, &a, &b);
    Plan(o, &s, *a, *b);
    ApplyThreads(o.threads);
    if (!o.size.empty()) s.encoder.sizeGiven = "--size " + o.size;
    if (!o.fps.empty()) s.encoder.rateGiven = "--fps " + o.fps;
    std::vector<std::unique_ptr<Sink>> sinks =
        OpenSinks(&outputs, s.job.picture, s.encoder, s.job.audio);
    std::unique_ptr<PngFile> sheet = OpenSheet(&outputs);
    std::unique_ptr<Engine> engine =
        s.engine == EngineKind::kKrm ? MakeKrmEngine(pieces) : MakeBuiltinEngine();

    if (outputs.needsPalette) {
        // glibc raises its mmap threshold each time a large buffer is freed; frame
        // buffers then come from the heaps of the GIF's worker threads, which
        // fragment and grow with the clip's length. A fixed threshold keeps them flat.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        MakePalettes(o, s, engine.get(), sinks);
        s.job.progressLabel = "GIF, pass 2 of 2";
    }
    RunJob(s.job, a.get(), b.get(), engine.get(), sinks, sheet.get());
    engine.reset();
    for (auto& sink : sinks) sink->Commit();
    if (sheet) sheet->Commit();
    return 0;
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
    cli::Options o;
    const int status = cli::ParseCommandLine(argc, argv, &o);
    if (status >= 0) return status;
    tool::InstallCleanup();
    try {
        return cli::Run(o);
    } catch (const tool::ToolError& e) {
        std::fprintf(stderr, "quorvandine: %s\n", e.what());
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvandine: %s\n", e.what());
        return 1;
    }
}
