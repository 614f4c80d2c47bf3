/*
 * Turns a textual libavfilter description into a running graph and moves frames through it. The
 * constructor parses the text, finds the endpoints by instance name and configures the graph;
 * after that Push or Close feeds a source and Pull empties the sink. Frames wait inside
 * libavfilter, not here, so a caller that pushes without pulling lets them pile up.
 */
#include "tools/quorvandine/graph.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include "platform/thread_pool.h"
#include "tools/common/ff_error.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/messages.h"

namespace cli {

FilterGraph::FilterGraph(const std::string& description, int inputs, const std::string& what)
    : what_(what) {
    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr) throw tool::ToolError(what + ": " + kOutOfMemory, 1);
    AVFilterInOut* open_inputs = nullptr;
    AVFilterInOut* open_outputs = nullptr;
    int rc = avfilter_graph_parse2(graph_, description.c_str(), &open_inputs, &open_outputs);
    // Parsing can succeed with a pad left unlinked, as when a description lacks its sink; such a
    // graph is refused as EINVAL.
    const bool dangling = open_inputs != nullptr || open_outputs != nullptr;
    avfilter_inout_free(&open_inputs);
    avfilter_inout_free(&open_outputs);
    if (rc >= 0 && dangling) rc = AVERROR(EINVAL);
    if (rc < 0) {
        // A constructor that throws never reaches the destructor, so the graph is freed by hand
        // first.
        avfilter_graph_free(&graph_);
        throw tool::ToolError(what + ": cannot build the filter graph: " + tool::AvError(rc), 1);
    }
    for (int i = 0; i < inputs; ++i) {
        const std::string name = "in" + std::to_string(i);
        AVFilterContext* source = avfilter_graph_get_filter(graph_, ("buffer@" + name).c_str());
        if (source == nullptr)
            source = avfilter_graph_get_filter(graph_, ("abuffer@" + name).c_str());
        // A source not found is stored as null to keep index i matching input i; Push and Close
        // then do nothing for it.
        sources_.push_back(source);
    }
    sink_ = avfilter_graph_get_filter(graph_, "buffersink@out");
    if (sink_ == nullptr) sink_ = avfilter_graph_get_filter(graph_, "abuffersink@out");
    rc = avfilter_graph_config(graph_, nullptr);
    if (rc < 0 || sink_ == nullptr) {
        avfilter_graph_free(&graph_);
        throw tool::ToolError(what + ": cannot set up the filter graph: " + tool::AvError(rc), 1);
    }
}

FilterGraph::~FilterGraph() { avfilter_graph_free(&graph_); }

void FilterGraph::Push(int input, const AVFrame* frame) {
    AVFilterContext* source = sources_.at(static_cast<size_t>(input));
    if (source == nullptr) return;
    const int rc = av_buffersrc_write_frame(source, frame);
    // EOF here means the source takes no more frames, so a late one is dropped rather than treated
    // as an error.
    if (rc < 0 && rc != AVERROR_EOF) {
        throw tool::ToolError(what_ + ": filtering failed: " + tool::AvError(rc), 1);
    }
}

void FilterGraph::Close(int input, int64_t pts) {
    AVFilterContext* source = sources_.at(static_cast<size_t>(input));
    if (source == nullptr) return;
    // With frames numbered 0 to 9, each one tick long, a pts of 10 gives the last its full length.
    const int rc = av_buffersrc_close(source, pts, 0);
    if (rc < 0) throw tool::ToolError(what_ + ": filtering failed: " + tool::AvError(rc), 1);
}

bool FilterGraph::Pull(AVFrame* out, bool* ended) {
    const int rc = av_buffersink_get_frame(sink_, out);
    *ended = rc == AVERROR_EOF;
    if (rc >= 0) return true;
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
    throw tool::ToolError(what_ + ": filtering failed: " + tool::AvError(rc), 1);
}

void FilterGraph::SetFrameSize(int samples) {
    av_buffersink_set_frame_size(sink_, static_cast<unsigned>(samples));
}

std::string VideoBufferArgs(int width, int height, int format, AVRational timeBase,
                            AVRational sar) {
    // An unset ratio such as 0/1 becomes square pixels, so the text ends in pixel_aspect=1/1.
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    return "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":pix_fmt=" + std::to_string(format) + ":time_base=" + std::to_string(timeBase.num) +
           "/" + std::to_string(timeBase.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
           std::to_string(sar.den);
}

}  // namespace cli
