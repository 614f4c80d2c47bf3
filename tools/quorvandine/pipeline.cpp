#include "tools/quorvandine/pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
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
// hands them to every sink, then finishes the sinks.
class EncodeThread {
  public:
    explicit EncodeThread(const std::vector<std::unique_ptr<Sink>>& sinks) : sinks_(sinks) {
        thread_ = std::thread([this] { Run(); });
    }
    ~EncodeThread() {
        queue_.Close();
        if (thread_.joinable()) thread_.join();
    }
    void Video(FramePtr frame) { Put(Item{std::move(frame), false}); }
    void Audio(FramePtr frame) { Put(Item{std::move(frame), true}); }
    // Waits for the last frame to be encoded and every output finished.
    void Finish() {
        queue_.Close();
        thread_.join();
        if (error_) std::rethrow_exception(error_);
    }

  private:
    struct Item {
        FramePtr frame;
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
    tool::BoundedQueue<Item> queue_{8};
    std::thread thread_;
    std::exception_ptr error_;
    std::atomic<bool> failed_{false};
};

// Pictures of the pipeline's format to and from the plug-in's 24-bit frames.
class Converter {
  public:
    Converter(const Picture& p, bool toBgr, const char* what) {
        if (p.format == AV_PIX_FMT_BGR24) return;
        const AVPixelFormat in = toBgr ? p.format : AV_PIX_FMT_BGR24;
        const AVPixelFormat out = toBgr ? AV_PIX_FMT_BGR24 : p.format;
        std::string scale = "scale=flags=bicubic+accurate_rnd+full_chroma_int";
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(p.format);
        if (!(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
            scale += std::string(toBgr ? ":in_color_matrix=" : ":out_color_matrix=") +
                     MatrixName(p.matrix) + (toBgr ? ":in_range=tv" : ":out_range=tv");
        }
        graph_ = std::make_unique<FilterGraph>(
            "buffer@in0=" +
                VideoBufferArgs(p.width, p.height, in, av_inv_q(p.rate), AVRational{1, 1}) + "," +
                scale + ",format=" + av_get_pix_fmt_name(out) + ",buffersink@out",
            1, what);
    }
    // A picture as a 24-bit frame with the plug-in's row pitch.
    void ToImage(const AVFrame* frame, Image* image) {
        FramePtr bgr;
        const AVFrame* src = frame;
        if (graph_ != nullptr) {
            graph_->Push(0, frame);
            bgr = NewFrame();
            bool ended = false;
            if (!graph_->Pull(bgr.get(), &ended))
                throw tool::ToolError("conversion produced no picture", 1);
            src = bgr.get();
        }
        for (int y = 0; y < image->height; ++y) {
            std::memcpy(image->Row(y), src->data[0] + static_cast<ptrdiff_t>(y) * src->linesize[0],
                        static_cast<size_t>(image->width) * 3);
        }
    }
    FramePtr FromImage(const Image& image, int64_t pts) {
        FramePtr frame = NewFrame();
        frame->format = AV_PIX_FMT_BGR24;
        frame->width = image.width;
        frame->height = image.height;
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw tool::ToolError("out of memory", 1);
        for (int y = 0; y < image.height; ++y) {
            std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                        image.Row(y), static_cast<size_t>(image.width) * 3);
        }
        frame->pts = pts;
        if (graph_ == nullptr) return frame;
        graph_->Push(0, frame.get());
        FramePtr out = NewFrame();
        bool ended = false;
        if (!graph_->Pull(out.get(), &ended))
            throw tool::ToolError("conversion produced no picture", 1);
        out->pts = pts;
        return out;
    }

  private:
    std::unique_ptr<FilterGraph> graph_;
};

const float kSheetProgress[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// The audio track of a join: A's sound until the offset, crossfaded with B's
// over the transition, then B's; silence for a clip without sound.
class AudioMix {
  public:
    AudioMix(const Job& job, Clip* a, Clip* b) : clips_{a, b} {
        const double rate = av_q2d(job.picture.rate);
        const int64_t samplesA = std::llround(
            static_cast<double>(job.offsetFrames + job.transitionFrames) * 48000.0 / rate);
        const int64_t samplesB = std::llround(static_cast<double>(job.framesB) * 48000.0 / rate);
        const int64_t fade = std::llround(job.transitionFrames * 48000.0 / rate);
        std::string description;
        const char* tones[2] = {"440", "660"};
        const int64_t lengths[2] = {samplesA, samplesB};
        for (int k = 0; k < 2; ++k) {
            Clip* c = clips_[k];
            std::string source;
            if (c->Builtin() >= 0) {
                source = std::string("sine=frequency=") + tones[k] + ":sample_rate=48000";
            } else if (!c->AudioBufferArgs().empty()) {
                source = "abuffer@in" + std::to_string(k) + "=" + c->AudioBufferArgs() +
                         ",aresample=48000:async=1:first_pts=0";
                fed_[k] = true;
            } else {
                source = "anullsrc=r=48000:cl=stereo";
            }
            const std::string n = std::to_string(lengths[k]);
            description += source +
                           ",aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,"
                           "apad=whole_len=" +
                           n + ",atrim=end_sample=" + n + "[s" + std::to_string(k) + "];";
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

}  // namespace

void RunJob(const Job& job, Clip* a, Clip* b, Engine* engine,
            const std::vector<std::unique_ptr<Sink>>& sinks, PngFile* sheet) {
    const Picture& p = job.picture;
    const int n = job.transitionFrames;
    const int segments = static_cast<int>(job.directions.size());
    const int64_t total = job.transitionOnly ? static_cast<int64_t>(segments) * n
                          : job.framesB >= 0 ? job.offsetFrames + job.framesB
                                             : job.offsetFrames + n;
    const double rate = av_q2d(p.rate);
    if (job.transitionOnly) {
        a->Start(p, total, -1.0);
        b->Start(p, total, -1.0);
    } else {
        const bool audio = job.audio;
        a->Start(p, job.offsetFrames + n, audio ? (job.offsetFrames + n) / rate : -1.0);
        b->Start(p, job.framesB, audio ? static_cast<double>(job.framesB) / rate : -1.0);
    }
    std::unique_ptr<AudioMix> mix;
    if (!job.transitionOnly && job.audio) mix = std::make_unique<AudioMix>(job, a, b);

    Converter toBgrA(p, true, a->Name().c_str()), toBgrB(p, true, b->Name().c_str());
    Converter fromBgr(p, false, "the transition");
    Image imageA(p.width, p.height), imageB(p.width, p.height), out(p.width, p.height);
    std::vector<SheetCell> cells(sheet != nullptr ? static_cast<size_t>(segments) * 5 : 0);
    EffectRequest request = job.request;

    EncodeThread encoder(sinks);
    ProgressBar bar(job.progressBar, total, job.progressLabel);
    FramePtr lastA, lastB;  // transition only: a clip that has ended holds its last picture
    for (int64_t i = 0;; ++i) {
        if (job.transitionOnly && i == total) break;
        const int64_t t = job.transitionOnly ? i % n : i - job.offsetFrames;
        const bool inTransition = t >= 0 && t < n;
        FramePtr fa, fb;
        if (job.transitionOnly || t < n) {
            fa = a->NextPicture();
            if (fa == nullptr && !job.transitionOnly) {
                throw tool::ToolError("--offset: " + a->Name() + " ended after " +
                                          std::to_string(i) + " frames; the join needs " +
                                          std::to_string(job.offsetFrames + n),
                                      1);
            }
            if (fa != nullptr) lastA = CloneFrame(fa.get());
        }
        if (t >= 0 || job.transitionOnly) {
            fb = b->NextPicture();
            if (fb == nullptr && !job.transitionOnly) {
                if (t < n) {
                    throw tool::ToolError("--duration: " + b->Name() + " ended after " +
                                              std::to_string(t) + " frames; the transition needs " +
                                              std::to_string(n),
                                          1);
                }
                break;
            }
            if (fb != nullptr) lastB = CloneFrame(fb.get());
        }
        if (!inTransition) {
            FramePtr f = std::move(t < 0 ? fa : fb);
            f->pts = i;
            f->pict_type = AV_PICTURE_TYPE_NONE;
            encoder.Video(std::move(f));
        } else {
            const int segment = job.transitionOnly ? static_cast<int>(i / n) : 0;
            toBgrA.ToImage(fa ? fa.get() : lastA.get(), &imageA);
            toBgrB.ToImage(fb ? fb.get() : lastB.get(), &imageB);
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
                encoder.Video(fromBgr.FromImage(out, i));
            }
        }
        if (mix) mix->Pump(&encoder, false);
        bar.Update(i + 1);
    }
    if (mix) mix->Pump(&encoder, true);
    bar.End();
    encoder.Finish();

    if (sheet != nullptr) {
        std::vector<SheetRow> rows;
        for (int s = 0; s < segments; ++s) {
            SheetRow row;
            row.direction = job.directions[static_cast<size_t>(s)];
            for (int k = 0; k < 5; ++k) {
                request.flags = row.direction;
                request.progress = kSheetProgress[k];
                SheetCell& cell = cells[static_cast<size_t>(s) * 5 + k];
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
}

}  // namespace cli
