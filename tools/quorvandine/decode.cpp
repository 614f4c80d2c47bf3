#include "tools/quorvandine/decode.h"

#include "tools/common/ff_error.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/messages.h"

namespace cli {

using tool::ToolError;

namespace {

// The decoder for a stream: VP8 and VP9 whose alpha rides beside the picture (a
// WebM's alpha_mode=1) take libvpx's, which decodes it, as ffmpeg does when
// asked for them; FFmpeg's own decoders drop it.
const AVCodec* DecoderFor(const AVStream* stream) {
    const AVCodecID id = stream->codecpar->codec_id;
    const AVDictionaryEntry* alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    if ((id == AV_CODEC_ID_VP8 || id == AV_CODEC_ID_VP9) && alpha != nullptr &&
        std::string(alpha->value) == "1") {
        const AVCodec* libvpx =
            avcodec_find_decoder_by_name(id == AV_CODEC_ID_VP9 ? "libvpx-vp9" : "libvpx");
        if (libvpx != nullptr) return libvpx;
    }
    return avcodec_find_decoder(id);
}

}  // namespace

AVCodecContext* OpenDecoder(AVStream* stream, const std::string& name) {
    const AVCodec* codec = DecoderFor(stream);
    if (codec == nullptr) throw ToolError(name + ": no decoder for its streams");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) throw ToolError(kOutOfMemory, 1);
    avcodec_parameters_to_context(context, stream->codecpar);
    context->pkt_timebase = stream->time_base;
    context->thread_count = 0;  // as many as the decoder likes
    const int rc = avcodec_open2(context, codec, nullptr);
    if (rc < 0) {
        avcodec_free_context(&context);
        throw ToolError(name + ": cannot open its decoder: " + tool::AvError(rc));
    }
    return context;
}

void Decode(AVCodecContext* c, const AVPacket* packet, int64_t shift,
            const std::function<bool(const AVFrame&)>& use) {
    FramePtr frame = NewFrame();
    int sent = avcodec_send_packet(c, packet);
    for (;;) {
        // A damaged picture is an error here, and with frame threads it may
        // come while the decoder is emptied at the end: the frames after it
        // still come (at most a few such errors in a row, as ffmpeg allows).
        int rc = 0;
        for (int errors = 0; errors < 64;) {
            rc = avcodec_receive_frame(c, frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) {
                ++errors;
                continue;
            }
            errors = 0;
            const int64_t t = frame->best_effort_timestamp;
            frame->pts = t == AV_NOPTS_VALUE ? t : t - shift;
            const bool more = t == AV_NOPTS_VALUE || use(*frame);  // an untimed one has no place
            av_frame_unref(frame.get());
            if (!more) return;
        }
        if (sent != AVERROR(EAGAIN) || rc != AVERROR(EAGAIN)) return;
        sent = avcodec_send_packet(c, packet);  // the decoder had frames to give first
    }
}

}  // namespace cli
