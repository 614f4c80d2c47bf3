/*
 * Wraps the send and receive halves of libavcodec's encoding API and turns their error codes into
 * ToolErrors. The caller fills in context() before Open; Send then passes one frame in and drains
 * the packets that are ready, a null frame flushing the rest. The trial encode and the PNG helpers
 * are built on the same class.
 */
#include "tools/quorvandine/encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include "tools/common/ff_error.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/messages.h"

namespace cli {

using tool::AvError;
using tool::ToolError;

Encoder::Encoder(const AVCodec* codec, const std::string& path) : path_(path), codec_(codec) {
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (context_ == nullptr || packet_ == nullptr) throw ToolError(kOutOfMemory, 1);
}

Encoder::~Encoder() {
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

void Encoder::Open(AVDictionary** options, const std::string& refusal) {
    const int rc = avcodec_open2(context_, codec_, options);
    if (rc < 0) throw ToolError(refusal + ": " + AvError(rc));
}

void Encoder::SendFrame(const AVFrame* frame) {
    const int rc = avcodec_send_frame(context_, frame);
    // AVERROR_EOF means the encoder was already flushed, so a second null frame passes.
    if (rc < 0 && rc != AVERROR_EOF)
        throw ToolError(path_ + ": encoding failed: " + AvError(rc), 1);
}

bool Encoder::ReceivePacket() {
    const int rc = avcodec_receive_packet(context_, packet_);
    // EAGAIN asks for another frame and EOF means flushed and empty. Send drains to one of them
    // each time, which leaves room for the next frame.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
    if (rc < 0) throw ToolError(path_ + ": encoding failed: " + AvError(rc), 1);
    return true;
}

const AVCodec* FindEncoder(const std::string& name, const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) throw ToolError(path + ": FFmpeg has no " + name + " encoder", 1);
    return codec;
}

void TrialFrame(const AVCodec* codec, const AVCodecContext* like, const AVDictionary* options,
                const std::string& path, const std::string& refusal) {
    Encoder trial(codec, path);
    AVCodecContext* c = trial.context();
    c->width = like->width;
    c->height = like->height;
    c->time_base = like->time_base;
    c->framerate = like->framerate;
    c->pix_fmt = like->pix_fmt;
    c->thread_count = like->thread_count;
    AVDictionary* copy = nullptr;
    // avcodec_open2 replaces the dictionary it is given with the entries it did not use, so the
    // trial spends a copy and the caller's options stay whole.
    av_dict_copy(&copy, options, 0);
    try {
        trial.Open(&copy, refusal);
        av_dict_free(&copy);
        FramePtr frame = NewFrame();
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        frame->pts = 0;
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw ToolError(kOutOfMemory, 1);
        ptrdiff_t linesize[4];
        for (int i = 0; i < 4; ++i) linesize[i] = frame->linesize[i];
        av_image_fill_black(frame->data, linesize, c->pix_fmt, AVCOL_RANGE_MPEG, c->width,
                            c->height);
        trial.Send(frame.get(), [](AVPacket*) {});
        // The flush makes an encoder that holds frames back code this one now, so a refusal
        // surfaces here.
        trial.Send(nullptr, [](AVPacket*) {});
    } catch (const ToolError& e) {
        av_dict_free(&copy);
        // Open's refusal has status 2 and already carries FFmpeg's reason; an encoding failure has
        // status 1 and is reworded as the refusal.
        if (e.status == 2) throw;
        throw ToolError(refusal);
    }
}

std::unique_ptr<Encoder> OpenPngEncoder(int width, int height, const std::string& path,
                                        const std::string& refusal) {
    auto png = std::make_unique<Encoder>(FindEncoder("png", path), path);
    png->context()->width = width;
    png->context()->height = height;
    png->context()->pix_fmt = AV_PIX_FMT_RGB24;
    png->context()->time_base = AVRational{1, 25};
    png->Open(nullptr, refusal);
    return png;
}

std::vector<uint8_t> EncodePicture(Encoder* png, const AVFrame* frame) {
    std::vector<uint8_t> bytes;
    // No null frame is sent, so the encoder can take the next picture.
    png->Send(frame, [&](AVPacket* p) { bytes.insert(bytes.end(), p->data, p->data + p->size); });
    return bytes;
}

}  // namespace cli
