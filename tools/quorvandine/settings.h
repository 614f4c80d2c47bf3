// The run as the command line asks for it, in values: every option converted
// once (options.cpp, after its validator has checked it), nothing re-read from
// the text afterwards. What a message quotes is kept as it was typed beside its
// value ("--offset 1.50: ..."). The inputs, the outputs and the plan read these;
// the plan (plan.h) makes the job from them and the measured clips, and never
// changes them.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SETTINGS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "render/easing.h"
#include "tools/common/effect_request.h"
#include "tools/common/overwrite.h"

namespace cli {

// A transition's length in frames: the first frame is the outgoing clip, the
// last the incoming one.
constexpr int kMinTransitionFrames = 2;
constexpr int kMaxTransitionFrames = 100000;
// Seconds a still image among the clips lasts without --still.
constexpr double kDefaultStillSeconds = 3.0;

enum class EngineKind { kBuiltin, kKrm };

// How a clip of another shape fills the output's frame.
enum class Fit { kPad, kCrop, kStretch };

struct EncoderSettings {
    std::string codec = "h264";  // h264, hevc or vp9 (.webm: vp9)
    int crf = 18;
    std::string preset = "veryfast";
    tool::Overwrite overwrite = tool::Overwrite::kRefuse;
    // What set the picture an encoder may refuse: "--size 65x47", "--fps 1000", or
    // empty when it came from the clips; a refusal names only what was given.
    std::string sizeGiven, rateGiven;
};

// An option as typed, for the messages that quote it: "--frames" and "12,14";
// an empty option for a default, which a message names as such.
struct Given {
    std::string option, text;
};

struct Settings {
    // The clips: on the command line, or a list file (--clips FILE; "-" standard input).
    std::vector<std::string> clips;
    std::string clipList;
    // The outputs as named: -o in order, --dump-raw, --sheet.
    std::vector<std::string> outputs;
    std::string dumpRaw, sheet;

    bool transitionOnly = false;
    double offset = -1.0;  // seconds; negative: A's length minus the transition
    std::string offsetText;
    // The transitions' lengths: one for every cut, or one each; seconds when
    // frames is empty. lengthGiven: what they were given as.
    std::vector<double> durations;
    std::vector<int> frames;
    Given lengthGiven;
    // The direction of every cut, or one each; alternate: grow, shrink, grow, ...
    std::vector<uint32_t> directions;
    bool alternate = false;
    std::string directionText;
    qv::Easing easing = qv::Easing::kLinear;
    double still = kDefaultStillSeconds;  // seconds a still image lasts
    std::string stillText;                // empty: the default

    bool haveRate = false;
    AVRational rate{25, 1};     // --fps
    int width = 0, height = 0;  // --size; 0: the first clip's
    Fit fit = Fit::kPad;
    bool haveRegion = false;
    int32_t region[4] = {0, 0, 0, 0};  // --region X,Y,W,H
    std::string regionText;
    // --border, --color, --style: the ring's width, colour and style.
    bool decorated = false;
    tool::EffectRequest decoration;

    EngineKind engine = EngineKind::kBuiltin;
    std::string krm, krmHost;
    int threads = 0;  // 0: QUORVANDINE_THREADS, else the plug-in's own limit
    EncoderSettings encoder;
    bool audio = true;  // not --no-audio, and not --transition-only
    bool progressBar = false;
    bool verbose = false;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SETTINGS_H
