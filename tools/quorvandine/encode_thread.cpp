/*
 * Carries items through a bounded queue to one worker thread, which hands each to the sinks in
 * turn. An exception on that thread is stored and rethrown to the sender by a later Put or by
 * Finish. Once either has thrown, the thread is already joined, so neither may be called again.
 */
#include "tools/quorvandine/encode_thread.h"

#include "tools/quorvandine/interrupt.h"

namespace cli {

EncodeThread::EncodeThread(const std::vector<std::unique_ptr<Sink>>& sinks,
                           const OutputFormat& picture)
    : sinks_(sinks), fromImage_(picture, "the transition") {
    // Started in the body because Run uses members declared after thread_, which must be
    // initialised first.
    thread_ = std::thread([this] { Run(); });
}

EncodeThread::~EncodeThread() {
    if (!finished_) RunGivenUp() = true;  // a write under way ends at its next write
    queue_.Abandon();
    if (thread_.joinable()) thread_.join();
}

void EncodeThread::Finish() {
    finished_ = true;
    queue_.Close();
    thread_.join();
    if (error_) std::rethrow_exception(error_);
}

void EncodeThread::Put(Item item) {
    if (!queue_.Push(std::move(item)) || failed_) {
        thread_.join();
        std::rethrow_exception(error_);
    }
}

void EncodeThread::Run() {
    try {
        Item item;
        while (queue_.Pop(&item) && !queue_.Abandoned()) {
            // A rendered frame: as it is to the sinks that take it so, converted
            // once for the others.
            const bool rendered = item.frame == nullptr;
            // `rendered` keeps its value once item.frame is filled, so two sinks needing a picture
            // share one conversion while the others still get the image.
            for (const auto& sink : sinks_) {
                if (rendered && !sink->TakesRendered() && item.frame == nullptr)
                    item.frame = fromImage_.ToFrame(item.rendered, item.pts);
            }
            for (const auto& sink : sinks_) {
                if (item.audio) {
                    sink->Audio(item.frame.get());
                } else if (rendered && sink->TakesRendered()) {
                    sink->Rendered(item.rendered, item.pts);
                } else {
                    sink->Video(item.frame.get());
                }
            }
            item.frame.reset();
        }
        if (queue_.Abandoned()) return;
        for (const auto& sink : sinks_) sink->Finish();
    } catch (...) {
        error_ = std::current_exception();
        // Set after error_, so a sender that sees it finds the exception stored.
        failed_ = true;
        queue_.Abandon();  // the receiver gave up
    }
}

}  // namespace cli
