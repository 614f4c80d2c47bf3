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
}

#include "tools/quorvandine/av_ptr.h"

namespace cli {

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

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_GRAPH_H
