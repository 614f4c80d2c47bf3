/*
 * Wraps FFmpeg's allocators so that callers get an owning pointer that is never null.
 */
#include "tools/quorvandine/av_ptr.h"

#include "tools/common/tool_error.h"
#include "tools/quorvandine/messages.h"

namespace cli {

FramePtr NewFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw tool::ToolError(kOutOfMemory, 1);
    return f;
}

FramePtr CloneFrame(const AVFrame* f) {
    // For a reference-counted frame the clone shares the data buffers, so its pixels or samples
    // must not be written in place.
    FramePtr c(av_frame_clone(f));
    if (!c) throw tool::ToolError(kOutOfMemory, 1);
    return c;
}

PacketPtr NewPacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw tool::ToolError(kOutOfMemory, 1);
    return p;
}

}  // namespace cli
