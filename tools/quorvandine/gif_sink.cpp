// A GIF: one palette for the whole output, as ffmpeg's split,palettegen,paletteuse
// makes it, in flat memory. A first pass feeds every frame to palettegen, which
// keeps statistics, not frames: a count for each colour it meets, so the colours
// are binned to 6 bits a channel first (each to the middle of its bin), which holds
// its table to 2^18 colours however long the clip and whatever it shows. The second
// pass maps each frame, at full precision, to that palette with paletteuse
// (sierra2_4a dithering) on a few worker threads, each with a graph of its own: with
// one palette every frame maps the same whatever worker takes it, so the bytes do
// not depend on the number of threads.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/thread_pool.h"
#include "tools/common/bounded_queue.h"
#include "tools/common/ff_error.h"
#include "tools/quorvandine/encoder.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/muxer.h"
#include "tools/quorvandine/sinks.h"

namespace cli {
namespace {

using tool::AvError;
using tool::ToolError;

std::string RateText(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

// Every channel to the middle of its 6-bit bin: 0-3 to 2, 4-7 to 6, ...
const std::string kBinned = "lutrgb=r=trunc(val/4)*4+2:g=trunc(val/4)*4+2:b=trunc(val/4)*4+2";

// palettegen over every frame. Each frame is pulled through at once: a buffer
// source that is never asked for output queues every frame it is given.
class PaletteSink : public Sink {
  public:
    PaletteSink(const OutputFormat& picture, const std::string& what)
        : graph_("buffer@in0=" +
                     VideoBufferArgs(picture.width, picture.height, picture.format,
                                     av_inv_q(picture.rate), AVRational{1, 1}) +
                     ",format=rgb24," + kBinned +
                     ",palettegen=stats_mode=full:reserve_transparent=0,buffersink@out",
                 1, what),
          what_(what) {}
    void Video(const AVFrame* frame) override {
        graph_.Push(0, frame);
        FramePtr early = NewFrame();
        bool ended = false;
        if (graph_.Pull(early.get(), &ended)) throw ToolError(what_ + ": a palette too early", 1);
    }
    void Finish() override {
        graph_.Push(0, nullptr);
        bool ended = false;
        palette_ = NewFrame();
        if (!graph_.Pull(palette_.get(), &ended)) throw ToolError(what_ + ": no palette made", 1);
    }
    void Commit() override {}
    const AVFrame* Palette() const override { return palette_.get(); }

  private:
    FilterGraph graph_;
    std::string what_;
    FramePtr palette_;
};

// paletteuse on a graph of its own. Its cache of nearest colours grows with every
// colour dithering makes, so the graph is made anew every kFramesPerGraph frames
// (a few frames' worth of cache keeps most of its hits): the cache only saves
// time, so the frames come out the same.
class Mapper {
  public:
    static constexpr int kFramesPerGraph = 4;

    Mapper(const OutputFormat& p, AVRational rate, const AVFrame* palette, const std::string& path)
        : description_(
              "buffer@in0=" +
              VideoBufferArgs(p.width, p.height, p.format, av_inv_q(rate), AVRational{1, 1}) +
              ",format=rgb24[v];buffer@in1=" +
              VideoBufferArgs(palette->width, palette->height, palette->format, AVRational{1, 25},
                              AVRational{1, 1}) +
              "[p];[v][p]paletteuse=dither=sierra2_4a,buffersink@out"),
          palette_(CloneFrame(palette)),
          path_(path) {}

    FramePtr Map(const AVFrame* frame) {
        if (graph_ == nullptr || used_ == kFramesPerGraph) {
            graph_.reset();
            graph_ = std::make_unique<FilterGraph>(description_, 2, path_);
            graph_->Push(1, palette_.get());
            graph_->Push(1, nullptr);
            used_ = 0;
        }
        ++used_;
        graph_->Push(0, frame);
        FramePtr out = NewFrame();
        bool ended = false;
        if (!graph_->Pull(out.get(), &ended)) throw ToolError(path_ + ": paletteuse lagged", 1);
        out->pts = frame->pts;
        out->pict_type = AV_PICTURE_TYPE_NONE;
        return out;
    }

  private:
    std::string description_;
    FramePtr palette_;
    std::string path_;
    std::unique_ptr<FilterGraph> graph_;
    int used_ = 0;
};

// Frames handed out to workers in turn and taken back in the same order.
class MapperPool {
  public:
    MapperPool(int workers, const std::function<std::unique_ptr<Mapper>()>& make) {
        for (int i = 0; i < workers; ++i) {
            auto w = std::make_unique<Worker>();
            w->mapper = make();
            workers_.push_back(std::move(w));
        }
        for (auto& w : workers_) w->thread = std::thread([this, worker = w.get()] { Run(worker); });
    }
    ~MapperPool() { Stop(); }
    int Size() const { return static_cast<int>(workers_.size()); }
    void Put(FramePtr frame) {
        if (!workers_[put_++ % workers_.size()]->in.Push(std::move(frame))) Rethrow();
    }
    // The next frame in order, or false when none is out with a worker.
    bool Take(FramePtr* frame) {
        if (taken_ == put_) return false;
        if (!workers_[taken_++ % workers_.size()]->out.Pop(frame)) Rethrow();
        return true;
    }
    size_t InFlight() const { return put_ - taken_; }

  private:
    struct Worker {
        tool::BoundedQueue<FramePtr> in{2}, out{2};
        std::unique_ptr<Mapper> mapper;
        std::thread thread;
    };
    void Run(Worker* w) {
        try {
            FramePtr frame;
            while (w->in.Pop(&frame)) {
                if (!w->out.Push(w->mapper->Map(frame.get()))) return;
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
            for (auto& other : workers_) {
                other->in.Close();
                other->out.Close();
            }
        }
    }
    [[noreturn]] void Rethrow() {
        Stop();
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        throw ToolError("the GIF's workers stopped", 1);
    }
    void Stop() {
        for (auto& w : workers_) {
            w->in.Close();
            w->out.Close();
        }
        for (auto& w : workers_) {
            if (w->thread.joinable()) w->thread.join();
        }
    }

    std::vector<std::unique_ptr<Worker>> workers_;
    size_t put_ = 0, taken_ = 0;
    std::mutex mutex_;
    std::exception_ptr error_;
};

class GifSink : public Sink {
  public:
    GifSink(PlannedOutput* out, const OutputFormat& picture, const EncoderSettings& s)
        : desc_(out->desc),
          path_(out->desc.path),
          picture_(picture),
          file_(std::move(out->file)),
          muxer_("gif", path_) {
        rate_ = av_cmp_q(picture.rate, GifRateCap()) > 0 ? GifRateCap() : picture.rate;
        const AVCodec* codec = FindEncoder("gif", path_);
        gif_ = std::make_unique<Encoder>(codec, path_);
        AVCodecContext* c = gif_->context();
        c->width = picture.width;
        c->height = picture.height;
        c->time_base = av_inv_q(rate_);
        c->framerate = rate_;
        c->sample_aspect_ratio = AVRational{1, 1};
        c->pix_fmt = AV_PIX_FMT_PAL8;
        gif_->Open(nullptr, Refusal(desc_, "gif", picture.width, picture.height, rate_, s));
        stream_ = muxer_.AddStream(c);
        stream_->avg_frame_rate = rate_;
        // Above what GIF shows, ffmpeg's fps filter picks the frames, as -r would.
        if (av_cmp_q(rate_, picture.rate) != 0) {
            fps_ = std::make_unique<FilterGraph>(
                "buffer@in0=" +
                    VideoBufferArgs(picture.width, picture.height, picture.format,
                                    av_inv_q(picture.rate), AVRational{1, 1}) +
                    ",fps=" + RateText(rate_) + ",buffersink@out",
                1, path_);
        }
        muxer_.Start(file_->WritePath());
    }

    ~GifSink() override { pool_.reset(); }

    bool NeedsPalette() const override { return true; }

    void SetPalette(const AVFrame* palette) override {
        const OutputFormat& p = picture_;
        const AVRational rate = rate_;
        const std::string path = path_;
        pool_ = std::make_unique<MapperPool>(std::max(1, static_cast<int>(PoolWorkerLimit())), [&] {
            return std::make_unique<Mapper>(p, rate, palette, path);
        });
    }

    void Video(const AVFrame* frame) override {
        if (pool_ == nullptr) throw ToolError(path_ + ": no palette for the GIF", 1);
        if (fps_ == nullptr) {
            if (frame != nullptr) Map(frame);
            return;
        }
        if (frame != nullptr) {
            end_ = frame->pts + 1;
            fps_->Push(0, frame);
        } else {
            // The stream ends where its last frame does, not where it starts: the
            // fps filter then keeps the frames of that last span, as ffmpeg -r does.
            fps_->Close(0, end_);
        }
        fps_->Drain([&](AVFrame* f) { Map(f); });
    }

    void Finish() override {
        if (fps_ != nullptr) Video(nullptr);
        FramePtr mapped;
        while (pool_ != nullptr && pool_->Take(&mapped)) Encode(mapped.get());
        Encode(nullptr);
        muxer_.Finish();
    }

    void Commit() override { file_->Commit(); }

  private:
    // To a worker, numbered at the GIF's rate; the oldest comes back once each worker
    // has two.
    void Map(const AVFrame* frame) {
        FramePtr copy = CloneFrame(frame);
        copy->pts = next_++;
        pool_->Put(std::move(copy));
        FramePtr mapped;
        if (pool_->InFlight() >= 2 * static_cast<size_t>(pool_->Size()) && pool_->Take(&mapped)) {
            Encode(mapped.get());
        }
    }
    void Encode(const AVFrame* frame) {
        gif_->Send(frame,
                   [&](AVPacket* p) { muxer_.Write(p, stream_, gif_->context()->time_base); });
    }

    OutputDesc desc_;
    std::string path_;
    OutputFormat picture_;
    std::unique_ptr<tool::OutputFile> file_;
    AVRational rate_{25, 1};
    Muxer muxer_;
    std::unique_ptr<Encoder> gif_;
    AVStream* stream_ = nullptr;
    std::unique_ptr<FilterGraph> fps_;
    int64_t end_ = 0;  // the end of the last frame given to fps_, in frames at the input rate
    std::unique_ptr<MapperPool> pool_;
    int64_t next_ = 0;
};

}  // namespace

std::unique_ptr<Sink> OpenPaletteSink(const OutputFormat& picture, const std::string& what) {
    // Statistics of the frames the GIF itself is made of.
    OutputFormat bgr = picture;
    bgr.format = AV_PIX_FMT_BGR24;
    return TakingBgr(std::make_unique<PaletteSink>(bgr, what), what);
}

std::unique_ptr<Sink> OpenGifSink(PlannedOutput* out, const OutputFormat& picture,
                                  const EncoderSettings& settings) {
    return std::make_unique<GifSink>(out, picture, settings);
}

}  // namespace cli
