// The job a run does, as the plan (plan.h) made it: every clip's place in the
// join, each cut's length and direction, and the output's format. The stages
// of the pipeline read it; none changes it.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_JOB_H
#define QUORVANDINE_TOOLS_QUORVANDINE_JOB_H

#include <cstdint>
#include <string>
#include <vector>

#include "render/easing.h"
#include "tools/common/effect_request.h"
#include "tools/quorvandine/media.h"

namespace cli {

// One clip's place in a join: it plays `frames` frames; the first `in` of
// them are the transition into it, the last `out` the transition out of it.
struct Part {
    const Clip* clip = nullptr;
    int64_t frames = 0;
    int in = 0, out = 0;
};

struct Job {
    bool transitionOnly = false;
    // A join: every clip, in order. Transition only: the two, each for every frame.
    std::vector<Part> parts;
    // A join: one per cut (cut k joins parts k and k + 1). Transition only: one
    // per segment, the clips swapping at each so the picture stays continuous.
    std::vector<uint32_t> directions;
    qv::Easing easing = qv::Easing::kLinear;  // the renderer's curves, as MLT's
    int transitionFrames = 25;                // transition only: each segment's
    bool audio = false;                       // join: a sound track
    tool::EffectRequest request;  // region, decoration; direction and progress set per frame
    bool decorated = false;
    OutputFormat picture;
    bool progressBar = false;
    std::string progressLabel;  // what this pass is, when there are two (a GIF's)

    // The output's frames: a join's clips less its transitions.
    int64_t TotalFrames() const;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_JOB_H
