// A stream of frames through filter graphs built for their kind, as ffmpeg
// reconfigures its filters when the kind changes.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SEGMENTED_GRAPH_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SEGMENTED_GRAPH_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/graph.h"

namespace cli {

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

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SEGMENTED_GRAPH_H
