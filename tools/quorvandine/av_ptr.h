// FFmpeg's frames and packets owned as unique pointers, one deleter for both,
// and made or copied with a failure of memory as a ToolError(1).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_AV_PTR_H
#define QUORVANDINE_TOOLS_QUORVANDINE_AV_PTR_H

#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace cli {

// Frees what an FFmpeg free(&pointer) function frees.
template <typename T, void (*Free)(T**)>
struct AvDeleter {
    void operator()(T* p) const { Free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, AvDeleter<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter<AVPacket, av_packet_free>>;

FramePtr NewFrame();
FramePtr CloneFrame(const AVFrame* f);
PacketPtr NewPacket();

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_AV_PTR_H
