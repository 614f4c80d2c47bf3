#include "tools/quorvandine/pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/common/bounded_queue.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/sheet.h"

namespace cli {

namespace {

class ProgressBar {
  public:
    ProgressBar(bool enabled, int64_t total, const std::string& label)
        : enabled_(enabled), total_(total), label_(label.empty() ? "" : label + " ") {
        start_ = std::chrono::steady_clock::now();
    }
    ~ProgressBar() { End(); }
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
        std::fprintf(stderr, "\r%s[%s] %lld/%lld frames  %5.1f fps  %d:%02d left ", label_.c_str(),
                     bar.c_str(), static_cast<long long>(done), static_cast<long long>(total_), fps,
                     static_cast<int>(left) / 60, static_cast<int>(left) % 60);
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
    std::string label_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

// The encoding thread: takes pictures and audio frames in output order and
// hands them to every sink, then finishes the sinks. A rendered frame is made
// into a picture of the output's kind here, beside the rendering of the next.
class EncodeThread {
  public:
    EncodeThread(const std::vector<std::unique_ptr<Sink>>& sinks, const Picture& picture)
        : sinks_(sinks), fromImage_(picture, false, "the transition") {
        thread_ = std::thread([this] { Run(); });
    }
    ~EncodeThread() {
        queue_.Close();
        if (thread_.joinable()) thread_.join();
    }
    void Video(FramePtr frame) { Put(Item{std::move(frame), Image(), 0, false}); }
    void Rendered(const Image& image, int64_t pts) { Put(Item{nullptr, image, pts, false}); }
    void Audio(FramePtr frame) { Put(Item{std::move(frame), Image(), 0, true}); }
    // Waits for the last frame to be encoded and every output finished.
    void Finish() {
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
            while (queue_.Pop(&item)) {
                if (item.frame == nullptr)
                    item.frame = fromImage_.FromImage(item.rendered, item.pts);
                for (const auto& sink : sinks_) {
                    if (item.audio) {
                        sink->Audio(item.frame.get());
                    } else {
                        sink->Video(item.frame.get());
                    }
                }
                item.frame.reset();
            }
            for (const auto& sink : sinks_) sink->Finish();
        } catch (...) {
            error_ = std::current_exception();
            failed_ = true;
            queue_.Close();
        }
    }

    const std::vector<std::unique_ptr<Sink>>& sinks_;
    Converter fromImage_;
    tool::BoundedQueue<Item> queue_{8};
    std::thread thread_;
    std::exception_ptr error_;
    std::atomic<bool> failed_{false};
};

const float kSheetProgress[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// The audio track of a join: A's sound until the offset, crossfaded with B's
// over the transition, then B's; silence for a clip without sound. Each clip
// gives its sound made into the output's already, as long as its pictures.
class AudioMix {
  public:
    AudioMix(const Job& job, Clip* a, Clip* b) : clips_{a, b} {
        const AVRational rate = job.picture.rate;
        const int64_t lengths[2] = {SamplesFor(job.offsetFrames + job.transitionFrames, rate),
                                    SamplesFor(job.framesB, rate)};
        const int64_t fade = SamplesFor(job.transitionFrames, rate);
        const std::string sampleRate = std::to_string(kSampleRate);
        std::string description;
        const char* tones[2] = {"440", "660"};
        for (int k = 0; k < 2; ++k) {
            Clip* c = clips_[k];
            std::string source;
            if (c->Builtin() >= 0) {
                source = std::string("sine=frequency=") + tones[k] + ":sample_rate=" + sampleRate;
            } else if (c->HasAudio()) {
                source = "abuffer@in" + std::to_string(k) + "=" + SoundBufferArgs();
                fed_[k] = true;
            } else {
                source = "anullsrc=r=" + sampleRate + ":cl=stereo";
            }
            const std::string n = std::to_string(lengths[k]);
            description += source + "," + SoundFormatFilter() + ",apad=whole_len=" + n +
                           ",atrim=end_sample=" + n + "[s" + std::to_string(k) + "];";
        }
        description +=
            "[s0][s1]acrossfade=ns=" + std::to_string(fade) + ":c1=tri:c2=tri,abuffersink@out";
        graph_ = std::make_unique<FilterGraph>(description, 2, "the audio");
        for (int k = 0; k < 2; ++k) ended_[k] = !fed_[k];
    }

    // Feeds what the readers have decoded and passes on what is mixed; with
    // wait, everything to the end.
    void Pump(EncodeThread* encoder, bool wait) {
        for (int k = 0; k < 2; ++k) {
            if (ended_[k]) continue;
            const bool ended = wait || clips_[k]->AudioEnded();
            while (FramePtr f = clips_[k]->NextAudio(wait)) graph_->Push(k, f.get());
            if (ended) {
                graph_->Push(k, nullptr);
                ended_[k] = true;
            }
        }
        for (;;) {
            FramePtr out = NewFrame();
            bool done = false;
            if (!graph_->Pull(out.get(), &done)) break;
            encoder->Audio(std::move(out));
        }
    }

  private:
    Clip* clips_[2];
    bool fed_[2] = {false, false};
    bool ended_[2] = {true, true};
    std::unique_ptr<FilterGraph> graph_;
};

struct SheetCell {
    Image outgoing, incoming;
};

// The next picture of a clip, which Start() promised.
FramePtr Next(Clip* clip, Image* image) {
    FramePtr f = clip->NextPicture(image);
    if (f == nullptr) throw tool::ToolError(clip->Name() + ": its pictures ended early", 1);
    return f;
}

// The contact sheet: each direction's frames at the sheet's progress
// values, rendered from the pictures kept for them.
void WriteSheet(const Job& job, const std::vector<SheetCell>& cells, Engine* engine,
                PngFile* sheet) {
    EffectRequest request = job.request;
    Image out;
    std::vector<SheetRow> rows;
    for (size_t s = 0; s < job.directions.size(); ++s) {
        SheetRow row;
        row.direction = job.directions[s];
        for (int k = 0; k < 5; ++k) {
            request.flags = row.direction;
            request.progress = kSheetProgress[k];
            const SheetCell& cell = cells[s * 5 + static_cast<size_t>(k)];
            const int32_t result = engine->Render(request, cell.outgoing, cell.incoming, &out);
            if (result != 1) {
                throw tool::ToolError(
                    "contact sheet: krDLLApplyEffect returned " + std::to_string(result), 1);
            }
            row.pictures.push_back(out);
            row.progress.push_back(kSheetProgress[k]);
        }
        rows.push_back(std::move(row));
    }
    sheet->Write(DrawSheet(rows, job.decorated));
}

}  // namespace

void RunJob(const Job& job, Clip* a, Clip* b, Engine* engine,
            const std::vector<std::unique_ptr<Sink>>& sinks, PngFile* sheet) {
    const Picture& p = job.picture;
    const int n = job.transitionFrames;
    const int segments = static_cast<int>(job.directions.size());
    const int64_t total =
        job.transitionOnly ? static_cast<int64_t>(segments) * n : job.offsetFrames + job.framesB;
    // The pictures the plug-in takes come as 24-bit frames from the readers.
    if (job.transitionOnly) {
        a->Start(p, total, false, 0, total);
        b->Start(p, total, false, 0, total);
    } else {
        a->Start(p, job.offsetFrames + n, job.audio, job.offsetFrames, job.offsetFrames + n);
        b->Start(p, job.framesB, job.audio, 0, n);
    }
    std::unique_ptr<AudioMix> mix;
    if (!job.transitionOnly && job.audio) mix = std::make_unique<AudioMix>(job, a, b);

    Image out(p.width, p.height), imageA, imageB;
    std::vector<SheetCell> cells(sheet != nullptr ? static_cast<size_t>(segments) * 5 : 0);
    EffectRequest request = job.request;

    EncodeThread encoder(sinks, p);
    ProgressBar bar(job.progressBar, total, job.progressLabel);
    for (int64_t i = 0; i < total; ++i) {
        const int64_t t = job.transitionOnly ? i % n : i - job.offsetFrames;
        const bool inTransition = t >= 0 && t < n;
        FramePtr fa = job.transitionOnly || t < n ? Next(a, &imageA) : nullptr;
        FramePtr fb = job.transitionOnly || t >= 0 ? Next(b, &imageB) : nullptr;
        if (!inTransition) {
            FramePtr f = std::move(t < 0 ? fa : fb);
            f->pts = i;
            // Clip B's first whole picture starts a new group of pictures, as
            // the encoder starts one at a cut: B is then coded as it is alone.
            f->pict_type = !job.transitionOnly && t == n ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            encoder.Video(std::move(f));
        } else {
            const int segment = job.transitionOnly ? static_cast<int>(i / n) : 0;
            const Image& outgoing = segment % 2 == 0 ? imageA : imageB;
            const Image& incoming = segment % 2 == 0 ? imageB : imageA;
            if (sheet != nullptr) {
                for (int k = 0; k < 5; ++k) {
                    if (static_cast<int>(std::lround(kSheetProgress[k] * (n - 1))) == t) {
                        cells[static_cast<size_t>(segment) * 5 + k] = SheetCell{outgoing, incoming};
                    }
                }
            }
            if (!sinks.empty()) {
                request.flags = job.directions[static_cast<size_t>(segment)];
                request.progress = ProgressAt(static_cast<int>(t), n, job.easing);
                const int32_t result = engine->Render(request, outgoing, incoming, &out);
                if (result != 1) {
                    throw tool::ToolError("frame " + std::to_string(i) +
                                              ": krDLLApplyEffect returned " +
                                              std::to_string(result),
                                          1);
                }
                encoder.Rendered(out, i);
            }
        }
        if (mix) mix->Pump(&encoder, false);
        bar.Update(i + 1);
    }
    if (mix) mix->Pump(&encoder, true);
    bar.End();
    encoder.Finish();

    if (sheet != nullptr) WriteSheet(job, cells, engine, sheet);
}

}  // namespace cli
