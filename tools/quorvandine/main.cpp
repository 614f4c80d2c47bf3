// quorvandine: joins clips with the Quorvandine transition at every cut, as
// ffmpeg's chained xfade does (each clip, then the transition while it and the
// next play, ..., with the sound crossfaded), or renders one transition alone
// (--transition-only), calling krDLLApplyEffect once per frame as a host would.
//
// A run: the options (options.cpp), the clips as named (inputs.cpp), the plan
// of outputs (outputs.cpp), then the clips measured (measure.cpp, media.cpp)
// and the job planned (plan.cpp), the sinks and the engine, and the pipeline
// (pipeline.cpp) over the scheduler of its stages (scheduler.h).
#include <malloc.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/thread_pool.h"
#include "tools/common/temporaries.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/clip_file.h"
#include "tools/quorvandine/engine.h"
#include "tools/quorvandine/inputs.h"
#include "tools/quorvandine/krm_pieces.h"
#include "tools/quorvandine/measure.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/messages.h"
#include "tools/quorvandine/options.h"
#include "tools/quorvandine/outputs.h"
#include "tools/quorvandine/pipeline.h"
#include "tools/quorvandine/plan.h"
#include "tools/quorvandine/sinks.h"

namespace cli {
namespace {

// --threads: the linked-in plug-in takes the limit directly; Quorvandine.krm
// under Wine reads it from the environment krm-host.exe inherits.
void ApplyThreads(int threads) {
    if (threads <= 0) return;
    PoolSetWorkerLimit(threads);
    setenv("QUORVANDINE_THREADS", std::to_string(threads).c_str(), 1);
}

// A GIF gets one palette made from the whole output: a first pass over the
// clips feeds palettegen, which keeps statistics only.
void MakePalettes(const Job& job, Engine* engine, const OutputPlan& outputs,
                  const std::vector<std::unique_ptr<Sink>>& sinks) {
    std::string gif;
    for (const PlannedOutput& out : outputs.outputs) {
        if (out.desc.kind == OutputKind::kGif)
            gif += (gif.empty() ? "" : " and ") + out.desc.Named();
    }
    Job first = job;
    first.audio = false;
    first.progressLabel = "GIF palette, pass 1 of 2";
    std::vector<std::unique_ptr<Sink>> palette;
    palette.push_back(OpenPaletteSink(job.picture, gif + ": the palette"));
    RunJob(first, engine, palette, nullptr);
    for (const auto& sink : sinks) {
        if (sink->NeedsPalette()) sink->SetPalette(palette[0]->Palette());
    }
}

// "-o a.mp4", or "-o a.mp4 and --dump-raw a.raw".
std::string OutputNames(const OutputPlan& plan) {
    std::string names;
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        names += (i == 0                         ? ""
                  : i + 1 == plan.outputs.size() ? " and "
                                                 : ", ") +
                 plan.outputs[i].desc.Named();
    }
    return names;
}

int Run(const Settings& s) {
    av_log_set_level(s.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    // glibc raises its mmap threshold each time a large buffer is freed; frame
    // buffers then come from the heaps of the threads that free them (the GIF's
    // workers, the decoders of every clip opened in turn), which fragment and
    // grow with the clip's length and the number of clips. A fixed threshold
    // gives every frame buffer back when it goes, so memory stays flat.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const Inputs inputs = GatherInputs(s);
    CheckClipFiles(inputs.clips);
    OutputPlan outputs = PlanOutputs(s, inputs);
    KrmPieces pieces;
    if (s.engine == EngineKind::kKrm) pieces = FindKrmPieces(s.krm, s.krmHost);

    const std::vector<std::unique_ptr<Clip>> clips = MeasureClips(inputs, s);
    Job job = PlanJob(s, outputs, clips);
    ApplyThreads(s.threads);
    std::vector<std::unique_ptr<Sink>> sinks =
        OpenSinks(&outputs, job.picture, s.encoder, job.audio);
    std::unique_ptr<PngFile> sheet = OpenSheet(&outputs);
    std::unique_ptr<Engine> engine =
        s.engine == EngineKind::kKrm ? MakeKrmEngine(pieces) : MakeBuiltinEngine();

    // What fails for want of memory or threads outside a clip's reading or an
    // output's sink (the rendering, the encoding thread) names the outputs it was for.
    Naming(OutputNames(outputs), [&] {
        if (outputs.needsPalette) {
            MakePalettes(job, engine.get(), outputs, sinks);
            job.progressLabel = "GIF, pass 2 of 2";
        }
        RunJob(job, engine.get(), sinks, sheet.get());
    });
    engine.reset();
    for (auto& sink : sinks) sink->Commit();
    if (sheet) sheet->Commit();
    return 0;
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
    cli::Settings settings;
    const int status = cli::ParseCommandLine(argc, argv, &settings);
    if (status >= 0) return status;
    tool::InstallCleanup();
    try {
        return cli::Run(settings);
    } catch (const tool::ToolError& e) {
        cli::Say(e.what());
        return e.status;
    } catch (const std::bad_alloc&) {
        cli::Say(cli::kOutOfMemory);
        return 1;
    } catch (const std::exception& e) {
        cli::Say(e.what());
        return 1;
    }
}
