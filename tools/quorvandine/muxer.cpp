/*
 * Writes one output through libavformat. The constructor allocates the context, AddStream fills
 * it, Start opens the file and writes the header, Write takes packets, and Finish writes the
 * trailer and closes. opened_ tells the destructor whether a file is still open after a run that
 * broke off. Write errors name path_, although the bytes go to Start's writePath.
 */
#include "tools/quorvandine/muxer.h"

#include "tools/common/ff_error.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/interrupt.h"
#include "tools/quorvandine/messages.h"

namespace cli {

using tool::AvError;
using tool::ToolError;

Muxer::Muxer(const std::string& muxer, const std::string& path) : path_(path) {
    avformat_alloc_output_context2(&format_, nullptr, muxer.c_str(), nullptr);
    if (format_ == nullptr) throw ToolError(path_ + ": FFmpeg has no " + muxer + " muxer", 1);
    format_->interrupt_callback = InterruptOn(nullptr);
}

Muxer::~Muxer() {
    if (opened_) avio_closep(&format_->pb);
    avformat_free_context(format_);
}

AVStream* Muxer::AddStream(const AVCodecContext* codec) {
    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (stream == nullptr) throw ToolError(kOutOfMemory, 1);
    avcodec_parameters_from_context(stream->codecpar, codec);
    // Only a hint: writing the header may change it, which is why Write rescales to
    // stream->time_base.
    stream->time_base = codec->time_base;
    return stream;
}

void Muxer::Write(AVPacket* packet, AVStream* stream, AVRational codecTimeBase) {
    av_packet_rescale_ts(packet, codecTimeBase, stream->time_base);
    packet->stream_index = stream->index;
    const int rc = av_interleaved_write_frame(format_, packet);
    if (rc < 0) throw ToolError(path_ + ": cannot write: " + AvError(rc), 1);
}

void Muxer::Start(const std::string& writePath) {
    const int rc = avio_open2(&format_->pb, writePath.c_str(), AVIO_FLAG_WRITE,
                              &format_->interrupt_callback, nullptr);
    if (rc < 0) throw ToolError(path_ + ": cannot write: " + AvError(rc), 1);
    // Set before the header is written, so that the destructor closes the file if that fails.
    opened_ = true;
    const int hr = avformat_write_header(format_, nullptr);
    if (hr < 0) throw ToolError(path_ + ": cannot write: " + AvError(hr), 1);
}

void Muxer::Finish() {
    int rc = av_write_trailer(format_);
    // Flushed before pb->error is read, as buffered bytes can fail only when written. The first
    // error is kept, and the file is closed in either case.
    if (rc >= 0) avio_flush(format_->pb);
    if (rc >= 0) rc = format_->pb->error;
    const int closed = avio_closep(&format_->pb);
    opened_ = false;
    if (rc >= 0) rc = closed;
    if (rc < 0) throw ToolError(path_ + ": cannot write: " + AvError(rc), 1);
}

}  // namespace cli
