/*
 * Each frame pushed in is followed at once by a drain of what the graph can give, and take_'s
 * first false sets done_, which ends the stream for good.
 */
#include "tools/quorvandine/segmented_graph.h"

namespace cli {

bool SegmentedGraph::Push(const AVFrame& frame) {
    if (done_) return false;
    const std::string kind = kind_(frame);
    if (graph_ == nullptr || kind != current_) {
        if (graph_ != nullptr) End(frame.pts);
        // Emptying the old graph may have met take_'s refusal, so no graph is built then.
        if (done_) return false;
        graph_ = build_(frame);
        current_ = kind;
    }
    graph_->Push(0, &frame);
    Drain();
    return !done_;
}

void SegmentedGraph::End(int64_t pts) {
    if (graph_ == nullptr) return;
    if (pts == AV_NOPTS_VALUE) {
        graph_->Push(0, nullptr);
    } else {
        graph_->Close(0, pts);
    }
    Drain();
    graph_.reset();
}

void SegmentedGraph::Drain() {
    while (!done_) {
        FramePtr out = NewFrame();
        bool ended = false;
        if (!graph_->Pull(out.get(), &ended)) return;
        if (!take_(std::move(out))) done_ = true;
    }
}

}  // namespace cli
