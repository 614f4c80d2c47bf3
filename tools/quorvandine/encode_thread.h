// The encode stage: one thread that takes pictures and audio frames in output
// order and hands them to every sink, then finishes the sinks. A rendered frame
// goes as it is to the sinks that take the plug-in's frames, and is made into a
// picture of the output's kind here for the others, beside the rendering of the
// next. Finish() is the sender's end: every frame encoded, encoders flushed,
// trailers written. Going without it (an error or a signal elsewhere) gives up:
// what is queued is dropped and no sink is finished, since its output is to be
// removed.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_ENCODE_THREAD_H
#define QUORVANDINE_TOOLS_QUORVANDINE_ENCODE_THREAD_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "tools/common/bounded_queue.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/image_converter.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/sinks.h"

namespace cli {

class EncodeThread {
  public:
    EncodeThread(const std::vector<std::unique_ptr<Sink>>& sinks, const OutputFormat& picture);
    ~EncodeThread();
    EncodeThread(const EncodeThread&) = delete;
    EncodeThread& operator=(const EncodeThread&) = delete;

    void Video(FramePtr frame) { Put(Item{std::move(frame), Image(), 0, false}); }
    void Rendered(const Image& image, int64_t pts) { Put(Item{nullptr, image, pts, false}); }
    void Audio(FramePtr frame) { Put(Item{std::move(frame), Image(), 0, true}); }
    // Waits for the last frame to be encoded and every output finished.
    void Finish();

  private:
    struct Item {
        FramePtr frame;
        Image rendered;  // instead of frame
        int64_t pts = 0;
        bool audio = false;
    };
    void Put(Item item);
    void Run();

    const std::vector<std::unique_ptr<Sink>>& sinks_;
    ImageConverter fromImage_;
    tool::BoundedQueue<Item> queue_{8};
    std::thread thread_;
    std::exception_ptr error_;
    std::atomic<bool> failed_{false};
    bool finished_ = false;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_ENCODE_THREAD_H
