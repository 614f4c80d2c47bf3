#include "tools/quorvandine/pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "plugin/effect_api.h"
#include "tools/common/bounded_queue.h"
#include "tools/common/file_ops.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/interrupt.h"
#include "tools/quorvandine/reader.h"
#include "tools/quorvandine/sheet.h"
#include "tools/quorvandine/sound_mix.h"

namespace cli {

using tool::EffectRequest;

namespace {

class ProgressBar {
  public:
    ProgressBar(bool enabled, int64_t total, const std::string& label)
        : enabled_(enabled), total_(total), label_(label.empty() ? "" : label + " ") {
        start_ = std::chrono::steady_clock::now();
    }
    ~ProgressBar() { End(); }
    // What the job is doing now ("clip 3 of 20"), shown before the bar from the next update.
    void Stage(const std::string& stage) {
        stage_ = stage.empty() ? "" : stage + " ";
        last_ = {};
    }
    void Update(int64_t done) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        const double left =
            fps > 0 && total_ > done ? static_cast<double>(total_ - done) / fps : 0.0;
        const int width = 30;
        const int filled =
            total_ > 0 ? static_cast<int>(std::min<int64_t>(done, total_) * width / total_) : width;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        std::fprintf(stderr, "\r%s%s[%s] %lld/%lld frames  %5.1f fps  %d:%02d left ",
                     label_.c_str(), stage_.c_str(), bar.c_str(), static_cast<long long>(done),
                     static_cast<long long>(total_), fps, static_cast<int>(left) / 60,
                     static_cast<int>(left) % 60);
        std::fflush(stderr);
        shown_ = true;
    }
    void End() {
        if (shown_) std::fputs("\n", stderr);
        shown_ = false;
    }

  private:
    bool enabled_;
    int64_t total_;
    std::string label_, stage_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

// The encoding thread: takes pictures and audio frames in output order and
// hands them to every sink, then finishes the sinks. A rendered frame goes as it
// is to the sinks that take the plug-in's frames, and is made into a picture of
// the output's kind here for the others, beside the rendering of the next.
// Finish() is the sender's end: every frame encoded, encoders flushed, trailers
// written. Going without it (an error or a signal elsewhere) gives up: what is
// queued is dropped and no sink is finished, since its output is to be removed.
class EncodeThread {
  public:
    EncodeThread(const std::vector<std::unique_ptr<Sink>>& sinks, const OutputFormat& picture)
        : sinks_(sinks), fromImage_(picture, "the transition") {
        thread_ = std::thread([this] { Run(); });
    }
    ~EncodeThread() {
        if (!finished_) RunGivenUp() = true;  // a write under way ends at its next write
        queue_.Abandon();
        if (thread_.joinable()) thread_.join();
    }
    void Video(FramePtr frame) { Put(Item{std::move(frame), Image(), 0, false}); }
    void Rendered(const Image& image, int64_t pts) { Put(Item{nullptr, image, pts, false}); }
    void Audio(FramePtr frame) { Put(Item{std::move(frame), Image(), 0, true}); }
    // Waits for the last frame to be encoded and every output finished.
    void Finish() {
        finished_ = true;
        queue_.Close();
        thread_.join();
        if (error_) std::rethrow_exception(error_);
    }

  private:
    struct Item {
        FramePtr frame;
        Image rendered;  // instead of frame
        int64_t pts = 0;
        bool audio = false;
    };
    void Put(Item item) {
        if (!queue_.Push(std::move(item)) || failed_) {
            thread_.join();
            std::rethrow_exception(error_);
        }
    }
    void Run() {
        try {
            Item item;
            while (queue_.Pop(&item) && !queue_.Abandoned()) {
                // A rendered frame: as it is to the sinks that take it so, converted
                // once for the others.
                const bool rendered = item.frame == nullptr;
                for (const auto& sink : sinks_) {
                    if (rendered && !sink->TakesRendered() && item.frame == nullptr)
                        item.frame = fromImage_.ToFrame(item.rendered, item.pts);
                }
                for (const auto& sink : sinks_) {
                    if (item.audio) {
                        sink->Audio(item.frame.get());
                    } else if (rendered && sink->TakesRendered()) {
                        sink->Rendered(item.rendered, item.pts);
                    } else {
                        sink->Video(item.frame.get());
                    }
                }
                item.frame.reset();
            }
            if (queue_.Abandoned()) return;
            for (const auto& sink : sinks_) sink->Finish();
        } catch (...) {
            error_ = std::current_exception();
            failed_ = true;
            queue_.Abandon();  // the receiver gave up
        }
    }

    const std::vector<std::unique_ptr<Sink>>& sinks_;
    ImageConverter fromImage_;
    tool::BoundedQueue<Item> queue_{8};
    std::thread thread_;
    std::exception_ptr error_;
    std::atomic<bool> failed_{false};
    bool finished_ = false;
};

// A transition frame rendered by the engine; a refusal ends the run.
void RenderFrame(Engine* engine, EffectRequest request, uint32_t direction, float progress,
                 const Image& outgoing, const Image& incoming, Image* out,
                 const std::string& what) {
    request.flags = direction;
    request.progress = progress;
    const int32_t result = engine->Render(request, outgoing, incoming, out);
    if (result != 1) {
        throw tool::ToolError(what + ": krDLLApplyEffect returned " + std::to_string(result), 1);
    }
}

// The contact sheet's rows, each cell rendered at its exact progress from the
// pictures of the frame nearest it, and kept small.
class SheetMaker {
  public:
    SheetMaker(const Job& job, Engine* engine) : job_(job), engine_(engine) {}
    void StartRow(const std::string& heading) {
        rows_.push_back(SheetRow{heading + (job_.decorated ? "  (DECORATED)" : ""), {}});
    }
    // Frame t of a transition of n frames.
    void Offer(int t, int n, uint32_t direction, const Image& outgoing, const Image& incoming) {
        for (int k = 0; k < kSheetCells; ++k) {
            if (static_cast<int>(std::lround(kSheetProgress[k] * (n - 1))) != t) continue;
            RenderFrame(engine_, job_.request, direction, kSheetProgress[k], outgoing, incoming,
                        &out_, "contact sheet");
            rows_.back().thumbs.push_back(SheetThumb(out_));
        }
    }
    void Write(PngFile* sheet) const { sheet->Write(DrawSheet(rows_)); }

  private:
    const Job& job_;
    Engine* engine_;
    std::vector<SheetRow> rows_;
    Image out_;
};

// What a run does with each transition frame: offers it to the contact sheet,
// and renders and encodes it when the run has outputs.
class TransitionFrames {
  public:
    TransitionFrames(const Job& job, Engine* engine, EncodeThread* encoder, SheetMaker* sheet,
                     bool render)
        : job_(job),
          engine_(engine),
          encoder_(encoder),
          sheet_(sheet),
          render_(render),
          out_(job.picture.width, job.picture.height) {}
    void StartRow(const std::string& heading) {
        if (sheet_ != nullptr) sheet_->StartRow(heading);
    }
    // Frame t of a transition of n frames, output frame pts.
    void Frame(int t, int n, uint32_t direction, const Image& outgoing, const Image& incoming,
               int64_t pts) {
        if (sheet_ != nullptr) sheet_->Offer(t, n, direction, outgoing, incoming);
        if (!render_) return;
        RenderFrame(engine_, job_.request, direction, ProgressAt(t, n, job_.easing), outgoing,
                    incoming, &out_, "frame " + std::to_string(pts));
        encoder_->Rendered(out_, pts);
    }

  private:
    const Job& job_;
    Engine* engine_;
    EncodeThread* encoder_;
    SheetMaker* sheet_;
    bool render_;
    Image out_;
};

// The next picture of a clip, which its reader promised.
FramePtr Next(ClipReader* reader, Image* image) {
    FramePtr f = reader->NextPicture(image);
    if (f == nullptr)
        throw tool::ToolError(reader->SourceClip().Name() + ": its pictures ended early", 1);
    return f;
}

// The readers' sound into the mix as it comes, the clip playing out's and the
// one coming in's side by side (a reader's own queue is bounded, and must never
// stop it): the mix holds only what one is ahead of the other.
class SoundFeed {
  public:
    SoundFeed(const Job& job, EncodeThread* encoder)
        : mix_(PartSamples(job), FadeSamples(job)), encoder_(encoder) {}
    void Pump(ClipReader* current, ClipReader* next) {
        while (FramePtr f = current->NextAudio(false)) mix_.Add(f.get());
        while (FramePtr f = next != nullptr ? next->NextAudio(false) : nullptr)
            mix_.AddNext(f.get());
        Emit();
    }
    // The clip playing out is done: the rest of its sound; the next one's goes on.
    void EndOf(ClipReader* current) {
        while (FramePtr f = current->NextAudio(true)) mix_.Add(f.get());
        mix_.EndPart();
        Emit();
    }

  private:
    // Each part's samples, and those of the crossfade out of it.
    static std::vector<int64_t> PartSamples(const Job& job) {
        std::vector<int64_t> samples;
        for (const Part& part : job.parts)
            samples.push_back(SamplesFor(part.frames, job.picture.rate));
        return samples;
    }
    static std::vector<int64_t> FadeSamples(const Job& job) {
        std::vector<int64_t> samples;
        for (const Part& part : job.parts)
            samples.push_back(SamplesFor(part.out, job.picture.rate));
        return samples;
    }
    void Emit() {
        while (FramePtr f = mix_.Take()) encoder_->Audio(std::move(f));
    }

    SoundMix mix_;
    EncodeThread* encoder_;
};

// A join: each clip alone, then the cut into the next, for every clip.
class JoinRun {
  public:
    JoinRun(const Job& job, EncodeThread* encoder, TransitionFrames* cuts, ProgressBar* bar)
        : job_(job), encoder_(encoder), cuts_(cuts), bar_(bar) {
        if (job.audio) sound_ = std::make_unique<SoundFeed>(job, encoder);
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
            if (sound_) sound_->EndOf(current_.get());
            current_ = std::move(next_);
        }
    }

  private:
    std::unique_ptr<ClipReader> Open(size_t k) {
        const Part& part = job_.parts[k];
        return std::make_unique<ClipReader>(*part.clip, job_.picture, part.frames, job_.audio,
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
            FramePtr f = Next(current_.get(), &unused);
            f->pts = frame_;
            // Its first whole picture after a transition starts a new group of
            // pictures, as the encoder starts one at a cut: the clip is then
            // coded as it is alone.
            f->pict_type = k > 0 && t == part.in ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            encoder_->Video(std::move(f));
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
            Next(current_.get(), &outgoing);
            Next(next_.get(), &incoming);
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
        if (sound_) sound_->Pump(current_.get(), next_.get());
        bar_->Update(++frame_);
    }

    const Job& job_;
    EncodeThread* encoder_;
    TransitionFrames* cuts_;
    ProgressBar* bar_;
    std::unique_ptr<SoundFeed> sound_;
    std::unique_ptr<ClipReader> current_, next_;
    int64_t lead_ = 2;
    int64_t frame_ = 0;
};

// --transition-only: both clips from their first frame, one segment per
// direction, the clips swapping at each.
void RunTransitionOnly(const Job& job, TransitionFrames* frames, ProgressBar* bar) {
    const int n = job.transitionFrames;
    const int64_t total = job.TotalFrames();
    ClipReader a(*job.parts[0].clip, job.picture, total, false, ImageSpans{total});
    ClipReader b(*job.parts[1].clip, job.picture, total, false, ImageSpans{total});
    Image imageA, imageB;
    for (int64_t i = 0; i < total; ++i) {
        const int t = static_cast<int>(i % n);
        const size_t segment = static_cast<size_t>(i / n);
        const uint32_t direction = job.directions[segment];
        Next(&a, &imageA);
        Next(&b, &imageB);
        const Image& outgoing = segment % 2 == 0 ? imageA : imageB;
        const Image& incoming = segment % 2 == 0 ? imageB : imageA;
        if (t == 0) frames->StartRow(DirectionWords(direction));
        frames->Frame(t, n, direction, outgoing, incoming, i);
        bar->Update(i + 1);
    }
}

}  // namespace

int64_t Job::TotalFrames() const {
    if (transitionOnly) return static_cast<int64_t>(directions.size()) * transitionFrames;
    int64_t total = 0;
    for (const Part& part : parts) total += part.frames - part.out;
    return total;
}

void RunJob(const Job& job, Engine* engine, const std::vector<std::unique_ptr<Sink>>& sinks,
            PngFile* sheet) {
    std::unique_ptr<SheetMaker> maker;
    if (sheet != nullptr) maker = std::make_unique<SheetMaker>(job, engine);
    EncodeThread encoder(sinks, job.picture);
    ProgressBar bar(job.progressBar, job.TotalFrames(), job.progressLabel);
    TransitionFrames frames(job, engine, &encoder, maker.get(), !sinks.empty());
    if (job.transitionOnly) {
        RunTransitionOnly(job, &frames, &bar);
    } else {
        JoinRun(job, &encoder, &frames, &bar).Run();
    }
    bar.End();
    encoder.Finish();
    if (maker) maker->Write(sheet);
}

}  // namespace cli
