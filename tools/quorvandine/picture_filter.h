// The picture filter stage of a clip's reading: its decoded pictures made into
// exactly the frames the join takes from it, by libavfilter graphs in two steps.
// One times them (deinterlaced, at the output rate, upright) and keeps state,
// built again when the decoded pictures change size or format mid-stream; then
// one fits each upright picture, keeping none, into the output's format and,
// where wanted, into the plug-in's 24-bit frame, both from the clip's own
// picture. A clip with fewer pictures than asked for holds its last one.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_PICTURE_FILTER_H
#define QUORVANDINE_TOOLS_QUORVANDINE_PICTURE_FILTER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/output_format.h"
#include "tools/quorvandine/segmented_graph.h"

namespace cli {

// Which of a clip's pictures the plug-in takes as 24-bit frames too: the first
// `head` (the transition into it) and those from `tailFrom` on (the one out).
struct ImageSpans {
    int64_t head = 0;
    int64_t tailFrom = INT64_MAX;
    bool Has(int64_t i) const { return i < head || i >= tailFrom; }
};

// One frame of a clip as the join takes it: the picture in the output's
// format, pts counting from 0, and its 24-bit frame when ImageSpans names it
// (else empty).
struct ClipPicture {
    FramePtr picture;
    Image image;
};

class PictureFilter {
  public:
    // Where each frame goes; false: no more are wanted.
    using Take = std::function<bool(ClipPicture)>;
    // Exactly `frames` frames of `picture`'s kind for `clip`.
    PictureFilter(const Clip& clip, const OutputFormat& picture, int64_t frames, ImageSpans images,
                  Take take);
    PictureFilter(const PictureFilter&) = delete;
    PictureFilter& operator=(const PictureFilter&) = delete;

    // A decoded picture, its time counting from the clip's first one in the
    // clip's time base; false once no more frames are wanted.
    bool Push(const AVFrame& frame);
    bool Done() const { return timing_.Done(); }
    // The pictures have ended at pts (AV_NOPTS_VALUE: where the last one ends):
    // what the timing still holds.
    void End(int64_t pts);
    // The last picture, held until the clip has given all its frames.
    void HoldLast();

  private:
    std::unique_ptr<FilterGraph> TimingGraph(const AVFrame& frame) const;
    std::string Timing() const;
    std::string Fitting(const AVFrame& frame, AVPixelFormat format) const;
    // A fitting graph and the kind of picture it was built for.
    struct FitGraph {
        std::string kind;
        std::unique_ptr<FilterGraph> graph;
    };
    FramePtr Fitted(FitGraph* fit, const AVFrame& frame, AVPixelFormat format);
    bool TakeUpright(FramePtr frame);
    ClipPicture Deliverable(FramePtr upright);

    const Clip& clip_;
    OutputFormat picture_;
    ImageSpans images_;
    Take take_;
    int64_t wanted_ = 0, delivered_ = 0;
    // The last upright picture, to hold, and what it was fitted into: the
    // output's format and, when asked for, the plug-in's 24-bit frame.
    FramePtr held_, heldPicture_;
    Image heldImage_;
    FitGraph fitPicture_, fitImage_;
    SegmentedGraph timing_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_PICTURE_FILTER_H
