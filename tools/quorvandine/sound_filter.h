// The sound filter stage of a clip's reading: its decoded sound made into the
// output's (sound_format.h) by a libavfilter graph, gaps filled and overlaps
// cut by their times as ffmpeg's aresample does, built again when the sound's
// rate, format or layout changes mid-stream, and cut to the span of the clip's
// pictures.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FILTER_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FILTER_H

#include <cstdint>
#include <functional>
#include <memory>

#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/segmented_graph.h"

namespace cli {

class SoundFilter {
  public:
    // Where each frame goes, pts counting samples from the clip's first
    // picture; false: no more are wanted.
    using Take = std::function<bool(FramePtr)>;
    // `samples` of the clip's sound (0: none); `ended` is called once they
    // have all been taken (at once when there are none).
    SoundFilter(const Clip& clip, int64_t samples, Take take, std::function<void()> ended);
    SoundFilter(const SoundFilter&) = delete;
    SoundFilter& operator=(const SoundFilter&) = delete;

    bool Wanted() const { return wanted_ > 0; }
    // Decoded sound, its time counting from the clip's first picture in the
    // sound stream's time base; false once no more is wanted.
    bool Push(const AVFrame& frame) { return graph_.Push(frame); }
    // Sound already in the output's format (a built-in clip's tone).
    bool Deliver(FramePtr frame);
    bool Done() const { return graph_.Done() || taken_ >= wanted_; }
    // The sound has ended: what the graph still holds.
    void End() { graph_.End(AV_NOPTS_VALUE); }

  private:
    std::unique_ptr<FilterGraph> Graph(const AVFrame& frame) const;

    const Clip& clip_;
    int64_t wanted_ = 0, taken_ = 0;
    Take take_;
    std::function<void()> ended_;
    SegmentedGraph graph_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FILTER_H
