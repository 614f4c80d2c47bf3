#include "tools/quorvandine/encode.h"

namespace cli {

EncodeStage::EncodeStage(const std::vector<std::unique_ptr<Sink>>& sinks,
                         const OutputFormat& picture)
    : sinks_(sinks), fromImage_(picture, "the transition") {}

void EncodeStage::Encode(EncodeItem* item) {
    // A rendered frame: as it is to the sinks that take it so, converted once
    // for the others.
    const bool rendered = item->frame == nullptr;
    for (const auto& sink : sinks_) {
        if (rendered && !sink->TakesRendered() && item->frame == nullptr)
            item->frame = fromImage_.ToFrame(item->rendered, item->pts);
    }
    for (const auto& sink : sinks_) {
        if (item->audio) {
            sink->Audio(item->frame.get());
        } else if (rendered && sink->TakesRendered()) {
            sink->Rendered(item->rendered, item->pts);
        } else {
            sink->Video(item->frame.get());
        }
    }
}

void EncodeStage::Finish() {
    for (const auto& sink : sinks_) sink->Finish();
}

}  // namespace cli
