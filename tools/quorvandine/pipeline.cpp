#include "tools/quorvandine/pipeline.h"

#include <algorithm>
#include <cmath>

#include "plugin/effect_api.h"
#include "tools/common/file_ops.h"
#include "tools/quorvandine/progress_bar.h"
#include "tools/quorvandine/render_stage.h"
#include "tools/quorvandine/scheduler.h"
#include "tools/quorvandine/sheet.h"
#include "tools/quorvandine/sound_feed.h"

namespace cli {

namespace {

// The next picture of a clip, which its reading promised.
FramePtr Next(ClipStream* clip, Image* image) {
    FramePtr f = clip->NextPicture(image);
    if (f == nullptr)
        throw tool::ToolError(clip->SourceClip().Name() + ": its pictures ended early", 1);
    return f;
}

// A join: each clip alone, then the cut into the next, for every clip.
class JoinRun {
  public:
    JoinRun(const Job& job, Scheduler* scheduler, TransitionFrames* cuts, ProgressBar* bar)
        : job_(job), scheduler_(scheduler), cuts_(cuts), bar_(bar) {
        if (job.audio) sound_ = std::make_unique<SoundFeed>(job, scheduler);
        // The next clip is opened a second before its transition: time to open
        // the file and fill its queue, never more than the two clips open at once.
        lead_ = std::max<int64_t>(2, std::lround(1.0 * av_q2d(job.picture.rate)));
    }

    void Run() {
        Stage(0);
        current_ = Open(0);
        for (size_t k = 0; k < job_.parts.size(); ++k) {
            Alone(k);
            if (k + 1 < job_.parts.size()) Cut(k);
            if (sound_) sound_->EndOf(current_);
            scheduler_->CloseClip(current_);
            current_ = next_;
            next_ = nullptr;
        }
    }

  private:
    ClipStream* Open(size_t k) {
        const Part& part = job_.parts[k];
        return scheduler_->OpenClip(*part.clip, part.frames, job_.audio,
                                    ImageSpans{part.in, part.frames - part.out});
    }

    // Clip k between its transitions, as decoded; the next clip opens near the end.
    void Alone(size_t k) {
        const Part& part = job_.parts[k];
        const int64_t end = part.frames - part.out;
        const bool last = k + 1 == job_.parts.size();
        for (int64_t t = part.in; t < end; ++t) {
            if (!last && !next_ && t >= end - lead_) next_ = Open(k + 1);
            Image unused;
            FramePtr f = Next(current_, &unused);
            f->pts = frame_;
            // Its first whole picture after a transition starts a new group of
            // pictures, as the encoder starts one at a cut: the clip is then
            // coded as it is alone.
            f->pict_type = k > 0 && t == part.in ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            scheduler_->Video(std::move(f));
            Advance();
        }
        if (!last && !next_) next_ = Open(k + 1);
    }

    // The transition from clip k into clip k + 1.
    void Cut(size_t k) {
        const int n = job_.parts[k].out;
        const uint32_t direction = job_.directions[k];
        Stage(k + 1);
        cuts_->StartRow("CUT " + std::to_string(k + 1) + ": " + Label(k) + " > " + Label(k + 1) +
                        ", " + (direction == EFF_DIR_GROW ? "GROW" : "SHRINK"));
        Image outgoing, incoming;
        for (int t = 0; t < n; ++t) {
            Next(current_, &outgoing);
            Next(next_, &incoming);
            cuts_->Frame(t, n, direction, outgoing, incoming, frame_);
            Advance();
        }
    }

    // Clip k's pictures start to show.
    void Stage(size_t k) {
        bar_->Stage("clip " + std::to_string(k + 1) + " of " + std::to_string(job_.parts.size()));
    }

    std::string Label(size_t k) const {
        const Clip& clip = *job_.parts[k].clip;
        std::string name = clip.Path().empty() ? clip.Name() : tool::BaseOf(clip.Path());
        if (name.size() > 28) name = name.substr(0, 25) + "...";
        return name;
    }

    void Advance() {
        if (sound_) sound_->Pump(current_, next_);
        bar_->Update(++frame_);
    }

    const Job& job_;
    Scheduler* scheduler_;
    TransitionFrames* cuts_;
    ProgressBar* bar_;
    std::unique_ptr<SoundFeed> sound_;
    ClipStream* current_ = nullptr;
    ClipStream* next_ = nullptr;
    int64_t lead_ = 2;
    int64_t frame_ = 0;
};

// --transition-only: both clips from their first frame, one segment per
// direction, the clips swapping at each.
void RunTransitionOnly(const Job& job, Scheduler* scheduler, TransitionFrames* frames,
                       ProgressBar* bar) {
    const int n = job.transitionFrames;
    const int64_t total = job.TotalFrames();
    ClipStream* a = scheduler->OpenClip(*job.parts[0].clip, total, false, ImageSpans{total});
    ClipStream* b = scheduler->OpenClip(*job.parts[1].clip, total, false, ImageSpans{total});
    Image imageA, imageB;
    for (int64_t i = 0; i < total; ++i) {
        const int t = static_cast<int>(i % n);
        const size_t segment = static_cast<size_t>(i / n);
        const uint32_t direction = job.directions[segment];
        Next(a, &imageA);
        Next(b, &imageB);
        const Image& outgoing = segment % 2 == 0 ? imageA : imageB;
        const Image& incoming = segment % 2 == 0 ? imageB : imageA;
        if (t == 0) frames->StartRow(DirectionWords(direction));
        frames->Frame(t, n, direction, outgoing, incoming, i);
        bar->Update(i + 1);
    }
    scheduler->CloseClip(a);
    scheduler->CloseClip(b);
}

}  // namespace

void RunJob(const Job& job, Engine* engine, const std::vector<std::unique_ptr<Sink>>& sinks,
            PngFile* sheet) {
    std::unique_ptr<SheetMaker> maker;
    if (sheet != nullptr) maker = std::make_unique<SheetMaker>(job, engine);
    Scheduler scheduler(sinks, job.picture);
    ProgressBar bar(job.progressBar, job.TotalFrames(), job.progressLabel);
    TransitionFrames frames(job, engine, &scheduler, maker.get(), !sinks.empty());
    if (job.transitionOnly) {
        RunTransitionOnly(job, &scheduler, &frames, &bar);
    } else {
        JoinRun(job, &scheduler, &frames, &bar).Run();
    }
    bar.End();
    scheduler.Finish();
    if (maker) maker->Write(sheet);
}

}  // namespace cli
