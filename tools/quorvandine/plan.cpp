#include "tools/quorvandine/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "plugin/effect_api.h"
#include "render/box_transition.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/messages.h"

namespace cli {

using tool::EffectRequest;
namespace {

using tool::ToolError;

[[noreturn]] void RefuseOption(const std::string& option, const std::string& value,
                               const std::string& why) {
    throw ToolError(option + " " + (value.empty() ? "''" : value) + ": " + why);
}

std::string Seconds(double s) { return SecondsText(s); }

std::string Count(size_t n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// The rate of the first clip that moves: a photo has none of its own, and
// photos alone run at 25 fps, as the built-in clips do.
AVRational FirstRate(const std::vector<std::unique_ptr<Clip>>& clips) {
    for (const auto& clip : clips) {
        if (!clip->Still()) return clip->Rate();
    }
    return AVRational{25, 1};
}

// The first clip gives the size, photo or not.
void PlanPicture(const Settings& s, const OutputPlan& outputs,
                 const std::vector<std::unique_ptr<Clip>>& clips, Job* job) {
    OutputFormat& p = job->picture;
    const Clip& first = *clips[0];
    p.width = s.width > 0 ? s.width : first.Width();
    p.height = s.height > 0 ? s.height : first.Height();
    if (p.width > EFF_MAX_WIDTH) {
        throw ToolError(first.Name() + ": " + std::to_string(p.width) +
                        " pixels wide; the plug-in takes at most " + std::to_string(EFF_MAX_WIDTH) +
                        " (use --size)");
    }
    if (outputs.evenSize) {  // a 4:2:0 encoder among the outputs
        p.width += p.width & 1;
        p.height += p.height & 1;
    }
    if (static_cast<double>(qv::FramePitch(p.width)) * p.height > 128.0 * 1024 * 1024) {
        const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
        if (s.width > 0) RefuseOption("--size", size, "frames over 128 MiB are not supported");
        // The size came from the first clip: it is the one named, and --size the way out.
        throw ToolError(first.Name() + ": " + size +
                        " frames; frames over 128 MiB are not supported (use --size)");
    }
    p.rate = s.haveRate ? s.rate : FirstRate(clips);
    if (outputs.maxRate.num > 0 && av_cmp_q(p.rate, outputs.maxRate) > 0) p.rate = outputs.maxRate;
    p.format = outputs.format;
    p.bgrBeside = outputs.bgrBeside;
    p.matrix = MatrixForHeight(p.height);
    p.fit = s.fit;
}

// What the transitions' lengths were given as, in a message. Neither given: the
// default, which a message names as such, not as an option.
std::string Named(const Given& given) {
    return given.option.empty() ? "the default " + given.text + " transition"
                                : given.option + " " + given.text;
}
// After a transition's length in a refusal: "(--frames 12)" or "(the default length)".
std::string Why(const Given& given) {
    return " (" +
           (given.option.empty() ? std::string("the default length")
                                 : given.option + " " + given.text) +
           ")";
}

std::string RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", rate);
    return text;
}

// Each cut's transition in frames: one value for all, or one per cut.
std::vector<int> TransitionFrames(const Settings& s, AVRational outputRate, size_t cuts) {
    const Given& given = s.lengthGiven;
    const size_t values = s.frames.empty() ? s.durations.size() : s.frames.size();
    if (values != 1 && values != cuts) {
        throw ToolError(Named(given) + ": " + Count(values, "value") + " for " +
                        Count(cuts, "cut") + "; give one, or one per cut");
    }
    const double rate = av_q2d(outputRate);
    std::vector<int> frames;
    for (size_t k = 0; k < cuts; ++k) {
        const size_t v = values == 1 ? 0 : k;
        const int n =
            s.frames.empty() ? static_cast<int>(std::lround(s.durations[v] * rate)) : s.frames[v];
        if (n < kMinTransitionFrames || n > kMaxTransitionFrames) {
            throw ToolError(Named(given) + ": gives " + std::to_string(n) + " frames at " +
                            RateText(rate) + " fps; the transition needs " +
                            std::to_string(kMinTransitionFrames) + " to " +
                            std::to_string(kMaxTransitionFrames) + " frames" +
                            (given.option.empty() ? " (give --duration or --frames)" : ""));
        }
        frames.push_back(n);
    }
    return frames;
}

// A join's directions, one per cut: one for all, one each, or alternate.
std::vector<uint32_t> CutDirections(const Settings& s, size_t cuts) {
    std::vector<uint32_t> d = s.directions;
    if (s.alternate) {
        d.clear();
        for (size_t k = 0; k < cuts; ++k) d.push_back(k % 2 == 0 ? EFF_DIR_GROW : EFF_DIR_SHRINK);
    }
    if (d.size() == 1) d.assign(cuts, d[0]);
    if (d.size() != cuts) {
        RefuseOption("--direction", s.directionText,
                     Count(d.size(), "direction") + " for " + Count(cuts, "cut") +
                         "; give one, one per cut, or alternate");
    }
    return d;
}

// A clip's length in words: "1.5 s long", or "a still image of 3 s (--still 3)".
std::string LengthOf(const Settings& s, const Clip& clip, int64_t frames, double rate) {
    if (!clip.Still()) return Seconds(clip.Seconds()) + " long";
    return "a still image of " + Seconds(static_cast<double>(frames) / rate) +
           (s.stillText.empty() ? " (the default; --still sets it)"
                                : " (--still " + s.stillText + ")");
}

// Every clip at least as long as the transitions it takes part in, both ends.
void CheckLengths(const Settings& s, const Job& job, bool offsetGiven) {
    const std::vector<Part>& parts = job.parts;
    const double rate = av_q2d(job.picture.rate);
    for (size_t k = 0; k < parts.size(); ++k) {
        const Part& p = parts[k];
        if ((k == 0 && offsetGiven) || p.frames >= p.in + p.out) continue;
        const std::string in = Seconds(p.in / rate), out = Seconds(p.out / rate);
        const std::string which = p.in == 0 ? "the " + out + " transition out of it"
                                  : p.out == 0
                                      ? "the " + in + " transition into it"
                                      : "its transitions, " + in + " in and " + out + " out";
        throw ToolError(p.clip->Name() + ": " + LengthOf(s, *p.clip, p.frames, rate) +
                        ", shorter than " + which + Why(s.lengthGiven));
    }
}

// --offset: where the one transition of two clips starts in clip A.
void PlaceOffset(const Settings& s, AVRational outputRate, Part* a) {
    const double rate = av_q2d(outputRate);
    const int64_t length = a->frames;
    a->frames = std::llround(s.offset * rate) + a->out;
    if (a->frames > length) {
        RefuseOption("--offset", s.offsetText,
                     "the transition would run past the end of clip A (" +
                         Seconds(a->clip->Seconds()) + "; offset + " + Seconds(a->out / rate) +
                         " of transition)");
    }
}

void PlanJoin(const Settings& s, const std::vector<std::unique_ptr<Clip>>& clips, Job* job) {
    const size_t cuts = clips.size() - 1;
    const bool offsetGiven = s.offset >= 0;
    if (offsetGiven && clips.size() > 2) {
        RefuseOption("--offset", s.offsetText,
                     "places the one transition of two clips; with " + Count(clips.size(), "clip") +
                         " every transition ends the clip before it (leave --offset out)");
    }
    const std::vector<int> frames = TransitionFrames(s, job->picture.rate, cuts);
    job->directions = CutDirections(s, cuts);
    const int64_t still = std::llround(s.still * av_q2d(job->picture.rate));
    job->parts.clear();
    for (size_t k = 0; k < clips.size(); ++k) {
        Part part;
        part.clip = clips[k].get();
        part.frames = clips[k]->Frames(job->picture.rate, std::max<int64_t>(1, still));
        part.in = k > 0 ? frames[k - 1] : 0;
        part.out = k < cuts ? frames[k] : 0;
        job->parts.push_back(part);
    }
    CheckLengths(s, *job, offsetGiven);
    if (offsetGiven) PlaceOffset(s, job->picture.rate, &job->parts[0]);
}

void PlanTransitionOnly(const Settings& s, const std::vector<std::unique_ptr<Clip>>& clips,
                        Job* job) {
    if (clips.size() != 2) {
        throw ToolError("--transition-only: renders one transition, of two clips; " +
                        Count(clips.size(), "clip") + " given");
    }
    job->transitionFrames = TransitionFrames(s, job->picture.rate, 1)[0];
    job->directions = s.directions;
    // Each clip plays through the transition from its first frame: as in a join,
    // neither may be shorter than it (a photo lasts as long as it is shown, and
    // the built-in clips are drawn for as long as the transition asks).
    const double rate = av_q2d(job->picture.rate);
    for (const auto& clip : clips) {
        if (clip->Still() || clip->Path().empty() ||
            clip->Frames(job->picture.rate, 1) >= job->transitionFrames)
            continue;
        throw ToolError(clip->Name() + ": " + Seconds(clip->Seconds()) +
                        " long, shorter than the " + Seconds(job->transitionFrames / rate) +
                        " transition" + Why(s.lengthGiven));
    }
    job->parts.assign(2, Part{});
    for (size_t k = 0; k < 2; ++k) {
        job->parts[k].clip = clips[k].get();
        job->parts[k].frames = job->TotalFrames();
    }
}

void PlanRegion(const Settings& s, Job* job) {
    const OutputFormat& p = job->picture;
    tool::EffectRequest& r = job->request;
    r.left = 0;
    r.top = 0;
    r.width = p.width;
    r.height = p.height;
    if (!s.haveRegion) return;
    const int32_t* v = s.region;
    if (v[0] + v[2] > p.width || v[1] + v[3] > p.height) {
        RefuseOption(
            "--region", s.regionText,
            "outside the " + std::to_string(p.width) + "x" + std::to_string(p.height) + " frame");
    }
    r.left = v[0];
    r.top = v[1];
    r.width = v[2];
    r.height = v[3];
}

}  // namespace

Job PlanJob(const Settings& s, const OutputPlan& outputs,
            const std::vector<std::unique_ptr<Clip>>& clips) {
    Job job;
    job.transitionOnly = s.transitionOnly;
    job.easing = s.easing;
    job.decorated = s.decorated;
    job.request = s.decoration;
    job.progressBar = s.progressBar;
    PlanPicture(s, outputs, clips, &job);
    if (job.transitionOnly) {
        PlanTransitionOnly(s, clips, &job);
    } else {
        PlanJoin(s, clips, &job);
        for (const auto& clip : clips) {
            if (!clip->Notice().empty()) Say(clip->Notice());
        }
    }
    PlanRegion(s, &job);
    bool sound = false;
    for (const auto& clip : clips) sound = sound || clip->HasAudio();
    job.audio = s.audio && sound;
    return job;
}

}  // namespace cli
