// One libavcodec encoder, as every sink uses it: opened with its options (a refusal
// is a bad request, status 2, in the words the sink gives), frames in, packets out.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_ENCODER_H
#define QUORVANDINE_TOOLS_QUORVANDINE_ENCODER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/common/tool_error.h"

namespace cli {

class Encoder {
  public:
    // path names the output in messages about encoding.
    Encoder(const AVCodec* codec, const std::string& path);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    AVCodecContext* context() { return context_; }
    // Opens it; a refusal throws ToolError(refusal + ": " + FFmpeg's reason, 2).
    void Open(AVDictionary** options, const std::string& refusal);
    // Sends a frame (null: the end) and hands every packet that comes out to write.
    template <typename Write>
    void Send(const AVFrame* frame, Write write) {
        SendFrame(frame);
        while (ReceivePacket()) {
            write(packet_);
            av_packet_unref(packet_);
        }
    }

  private:
    void SendFrame(const AVFrame* frame);
    bool ReceivePacket();

    std::string path_;
    const AVCodec* codec_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
};

// The encoder of this name, or ToolError(1) naming the output.
const AVCodec* FindEncoder(const std::string& name, const std::string& path);

// libvpx takes any size when it is opened and refuses one it cannot code only at
// the first frame: one black frame through a throwaway encoder of the same
// settings asks it before any work (ToolError(refusal, 2) when it refuses).
void TrialFrame(const AVCodec* codec, const AVCodecContext* like, const AVDictionary* options,
                const std::string& path, const std::string& refusal);

// A PNG encoder for RGB24 pictures of this size; every picture is one file's bytes.
std::unique_ptr<Encoder> OpenPngEncoder(int width, int height, const std::string& path,
                                        const std::string& refusal);
std::vector<uint8_t> EncodePicture(Encoder* png, const AVFrame* frame);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_ENCODER_H
