// The scheduler of a join, the one owner of its threads and queues (as fftools'
// ffmpeg_sched owns its own). Each clip being read has a thread of its own that
// runs its stages in turn: the demuxer (demux.h) and the decoders (decode.h), or
// a built-in clip's source (builtin_source.h), then the picture and sound
// filters (picture_filter.h, sound_filter.h), which the scheduler routes the
// packets and frames through; what they make waits in two bounded queues, the
// clip's pictures and its sound. The encode stage (encode.h) has one more thread
// and a bounded queue of its own. The run (pipeline.cpp) takes from the clips'
// queues, renders the transitions (render_stage.h) and mixes the sound
// (sound_feed.h) on the calling thread, and sends every output frame here.
//
// Finish() is the sender's end: every frame encoded, every output finished.
// Going without it gives up: every queue is abandoned, every read or write
// under way ends at its next one (interrupt.h), and no output is finished,
// since it is to be removed.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SCHEDULER_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SCHEDULER_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "tools/common/bounded_queue.h"
#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/encode.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/output_format.h"
#include "tools/quorvandine/picture_filter.h"
#include "tools/quorvandine/sinks.h"

namespace cli {

// A clip being read, as the run takes it; the scheduler owns it.
class ClipStream {
  public:
    const Clip& SourceClip() const { return clip_; }
    // The next picture, pts counting from 0, and its 24-bit frame when it has
    // one (else *image is left empty); null after the last one. Rethrows the
    // reading's error.
    FramePtr NextPicture(Image* image);
    // Its sound as SoundBufferArgs() describes it, pts counting samples from
    // the first picture; null when it has ended (or, without wait, when none
    // is there yet).
    FramePtr NextAudio(bool wait);

  private:
    friend class Scheduler;
    explicit ClipStream(const Clip& clip) : clip_(clip) {}

    const Clip& clip_;
    tool::BoundedQueue<ClipPicture> pictures_{4};
    tool::BoundedQueue<FramePtr> sound_{4096};
    std::atomic<bool> stop_{false};  // a read under way (a slow input) ends at its next read
    std::thread thread_;
    std::exception_ptr error_;
};

class Scheduler {
  public:
    // Starts the encode stage into these sinks; every clip is read into
    // pictures of `picture`'s kind.
    Scheduler(const std::vector<std::unique_ptr<Sink>>& sinks, const OutputFormat& picture);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Starts reading a clip: exactly `frames` pictures of the output's kind (the
    // last one held when the clip has fewer; a still image is held throughout),
    // and with `sound` its sound for as long, SamplesFor(frames) samples at most
    // (a built-in clip's is its tone). The pictures `images` names come as
    // 24-bit frames too, made on the clip's thread.
    ClipStream* OpenClip(const Clip& clip, int64_t frames, bool sound, ImageSpans images);
    // The clip is no longer wanted: its reading stopped, its thread ended, the
    // stream gone.
    void CloseClip(ClipStream* clip);

    // Output frames, in output order: a picture of the output's kind, a frame
    // the plug-in rendered, sound. An error of the encode stage is rethrown.
    void Video(FramePtr frame) { Send(EncodeItem{std::move(frame), Image(), 0, false}); }
    void Rendered(const Image& image, int64_t pts) { Send(EncodeItem{nullptr, image, pts, false}); }
    void Audio(FramePtr frame) { Send(EncodeItem{std::move(frame), Image(), 0, true}); }
    // Waits for the last frame to be encoded and every output finished.
    void Finish();

  private:
    void ReadClip(ClipStream* clip, int64_t frames, bool sound, ImageSpans images);
    void Send(EncodeItem item);
    void RunEncoder();

    const OutputFormat picture_;
    std::vector<std::unique_ptr<ClipStream>> clips_;
    EncodeStage encode_;
    tool::BoundedQueue<EncodeItem> encodeQueue_{8};
    std::thread encoder_;
    std::exception_ptr encodeError_;
    std::atomic<bool> encodeFailed_{false};
    bool finished_ = false;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SCHEDULER_H
