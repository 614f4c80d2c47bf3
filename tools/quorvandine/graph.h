// A libavfilter graph given as one description with its own sources and
// sink: "buffer@in0=..." (or abuffer@in0) for every input and
// "buffersink@out" (or abuffersink@out) at the end. Frames are pushed into
// the sources and pulled from the sink.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_GRAPH_H
#define QUORVANDINE_TOOLS_QUORVANDINE_GRAPH_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace cli {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
FramePtr NewFrame();
FramePtr CloneFrame(const AVFrame* f);

class FilterGraph {
  public:
    // inputs: how many sources the description has (in0, in1, ...). what
    // names the graph in error messages.
    FilterGraph(const std::string& description, int inputs, const std::string& what);
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    // Pushes a frame (a reference is taken; the frame stays the caller's),
    // or the end of the input when frame is null.
    void Push(int input, const AVFrame* frame);
    // Ends an input at this time (in its time base): the last picture lasts
    // until then.
    void Close(int input, int64_t pts);
    // The next output frame: true, or false when the graph needs more input
    // (*ended false) or has ended (*ended true).
    bool Pull(AVFrame* out, bool* ended);
    // Every frame the graph has ready, each to use(AVFrame*) in turn.
    template <typename Use>
    void Drain(Use use) {
        FramePtr out = NewFrame();
        bool ended = false;
        while (Pull(out.get(), &ended)) {
            use(out.get());
            av_frame_unref(out.get());
        }
    }
    // Audio sinks: every frame pulled has exactly this many samples (the
    // last one fewer).
    void SetFrameSize(int samples);

  private:
    std::string what_;
    AVFilterGraph* graph_ = nullptr;
    std::vector<AVFilterContext*> sources_;
    AVFilterContext* sink_ = nullptr;
};

// Source arguments for a video buffer of this frame's kind.
std::string VideoBufferArgs(int width, int height, int format, AVRational timeBase, AVRational sar);

// Every picture conversion the tool makes: scale to "W:H" (empty: the same
// size) with one set of flags (bicubic, full chroma, and exact rounding into
// YUV), YUV read in matrix `in` and written in matrix `out` at TV range (null:
// RGB on that side, or the frame's own tags), on `threads` slices of rows
// (swscale's slices give the same bytes on any number with these flags), making
// pictures of format `to`.
std::string ScaleFilter(const std::string& size, const char* in, const char* out, AVPixelFormat to,
                        int threads);
// The threads a conversion to or from width x height pictures takes: as many
// as the plug-in takes for a 24-bit frame of that size (--threads).
int ScaleThreads(int width, int height);

// The sound every clip is made into and every output is given.
constexpr int kSampleRate = 48000;
constexpr AVSampleFormat kSampleFormat = AV_SAMPLE_FMT_FLTP;
constexpr int kChannels = 2;
// abuffer arguments of that sound, pts counting samples.
std::string SoundBufferArgs();
// The aformat filter that makes any sound into it.
std::string SoundFormatFilter();
// Samples of that sound in `frames` pictures at `rate`, to the nearest.
int64_t SamplesFor(int64_t frames, AVRational rate);

// Frames through a graph built for their kind (a picture's size, format and
// shape; a sound's rate, format and layout) and built again when the kind
// changes mid-stream, as ffmpeg reconfigures its filters then: the old graph
// is ended at the new frame's time and emptied into the output first.
class SegmentedGraph {
  public:
    using Build = std::function<std::unique_ptr<FilterGraph>(const AVFrame&)>;
    using Kind = std::function<std::string(const AVFrame&)>;
    using Take = std::function<bool(FramePtr)>;  // false: no more frames wanted
    SegmentedGraph(Build build, Kind kind, Take take)
        : build_(std::move(build)), kind_(std::move(kind)), take_(std::move(take)) {}

    // Sends a frame through; false once no more are wanted.
    bool Push(const AVFrame& frame);
    // Ends the input, at pts (the input's time base) unless AV_NOPTS_VALUE,
    // and takes what the graph still holds.
    void End(int64_t pts);
    bool Done() const { return done_; }

  private:
    void Drain();

    Build build_;
    Kind kind_;
    Take take_;
    std::unique_ptr<FilterGraph> graph_;
    std::string current_;
    bool done_ = false;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_GRAPH_H
