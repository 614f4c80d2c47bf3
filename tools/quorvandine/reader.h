// One pass over a measured clip, on a thread of its own: the file opened again,
// demuxed and decoded, every picture fitted, converted and retimed by a
// libavfilter graph into exactly the frames the output takes, and its sound
// made into the output's, cut to the span of its picture. Queues to the
// pipeline are small, so a reader holds a few pictures at most.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_READER_H
#define QUORVANDINE_TOOLS_QUORVANDINE_READER_H

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "tools/common/bounded_queue.h"
#include "tools/quorvandine/decode.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/sound_format.h"

namespace cli {

// Which of a clip's pictures the plug-in takes as 24-bit frames too: the first
// `head` (the transition into it) and those from `tailFrom` on (the one out).
struct ImageSpans {
    int64_t head = 0;
    int64_t tailFrom = INT64_MAX;
    bool Has(int64_t i) const { return i < head || i >= tailFrom; }
};

class ClipReader {
  public:
    // Starts reading: exactly `frames` pictures of the output's kind (the last
    // one held when the clip has fewer; a still image is held throughout), and
    // with `audio` its sound for as long, SamplesFor(frames) samples at most
    // (a built-in clip's is its tone). The pictures `images` names come as
    // 24-bit frames too, converted on the reader's thread.
    ClipReader(const Clip& clip, const OutputFormat& picture, int64_t frames, bool audio,
               ImageSpans images);
    ~ClipReader();
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    const Clip& SourceClip() const { return clip_; }
    // The next picture, pts counting from 0, and its 24-bit frame when it has
    // one (else *image is left empty); null after the last one. Rethrows the
    // reader's error.
    FramePtr NextPicture(Image* image);
    // Its sound as SoundBufferArgs() describes it, pts counting samples from
    // the first picture; null when it has ended (or, without wait, when none
    // is there yet).
    FramePtr NextAudio(bool wait);

  private:
    struct Delivered {
        FramePtr picture;
        Image image;
    };

    void OpenSource();
    void Read();
    void ReadGenerated();
    // A fitting graph and the kind of picture it was built for.
    struct FitGraph {
        std::string kind;
        std::unique_ptr<FilterGraph> graph;
    };

    std::unique_ptr<FilterGraph> PictureGraph(const AVFrame& frame) const;
    std::unique_ptr<FilterGraph> SoundGraph(const AVFrame& frame) const;
    std::string Timing(const AVFrame& frame) const;
    std::string Fitting(const AVFrame& frame, AVPixelFormat format) const;
    FramePtr Fitted(FitGraph* fit, const AVFrame& frame, AVPixelFormat format);
    bool TakePicture(FramePtr frame);
    bool TakeSound(FramePtr frame);
    void HoldLastPicture();
    Delivered Deliverable(FramePtr picture);
    void EndSound();

    const Clip& clip_;
    OutputFormat picture_;
    ImageSpans images_;
    Source source_;
    int64_t wanted_ = 0, delivered_ = 0;
    int64_t wantedSamples_ = 0, samples_ = 0;
    // The last upright picture, to hold, and what it was fitted into: the
    // output's format and, when asked for, the plug-in's 24-bit frame.
    FramePtr held_, heldPicture_;
    Image heldImage_;
    FitGraph fitPicture_, fitImage_;
    tool::BoundedQueue<Delivered> pictures_{4};
    tool::BoundedQueue<FramePtr> sound_{4096};
    std::thread thread_;
    std::exception_ptr error_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_READER_H
