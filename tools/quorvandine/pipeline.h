// The streaming join: clip A and clip B are read on their own threads, the
// transition frames go through the engine, and every output picture and
// audio frame is encoded on a third thread. Queues between them are
// bounded, so memory stays the same however long the clips are.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_PIPELINE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_PIPELINE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/easing.h"
#include "tools/quorvandine/engine.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/sinks.h"

namespace cli {

// The curves live in the renderer, shared with the MLT transition.
using qv::Easing;
using qv::ProgressAt;

struct Job {
    bool transitionOnly = false;
    // Join: one direction. Transition only: one segment per direction, the
    // clips swapping at each so the picture stays continuous.
    std::vector<uint32_t> directions;
    Easing easing = Easing::kLinear;
    int transitionFrames = 25;
    int64_t offsetFrames = 0;  // join: clip A alone
    int64_t framesB = 0;       // join: clip B's frames at the output rate
    bool audio = false;        // join: an audio track
    EffectRequest request;     // region, decoration; direction and progress set per frame
    bool decorated = false;
    Picture picture;
    bool progressBar = false;
    std::string progressLabel;  // what this pass is, when there are two (a GIF's)
};

// Runs the job into the sinks (and the contact sheet, when not null), then
// finishes every output; the caller commits them.
void RunJob(const Job& job, Clip* a, Clip* b, Engine* engine,
            const std::vector<std::unique_ptr<Sink>>& sinks, PngFile* sheet);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_PIPELINE_H
