// The mux stage of an output: its streams, its header, every packet the
// output's encoders give, interleaved, and its trailer; writes end at the next
// one once the run has given up (interrupt.h).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_MUXER_H
#define QUORVANDINE_TOOLS_QUORVANDINE_MUXER_H

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace cli {

// One output's muxer, from its streams to its trailer: the streams are added
// to context() first; Start opens the file it writes (the output's
// temporary) and writes the header; Finish writes the trailer and closes the
// file. Every error names the output (ToolError(1)).
class Muxer {
  public:
    Muxer(const std::string& muxer, const std::string& path);
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    AVFormatContext* context() { return format_; }
    // A stream for this encoder's packets, in its time base.
    AVStream* AddStream(const AVCodecContext* codec);
    void Start(const std::string& writePath);
    // A packet of the encoder whose time base is codecTimeBase, into stream.
    void Write(AVPacket* packet, AVStream* stream, AVRational codecTimeBase);
    void Finish();

  private:
    std::string path_;
    AVFormatContext* format_ = nullptr;
    bool opened_ = false;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_MUXER_H
