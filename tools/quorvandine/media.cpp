#include "tools/quorvandine/media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "tools/common/ff_error.h"
#include "tools/common/output_file.h"
#include "tools/quorvandine/clips.h"
#include "tools/quorvandine/image.h"

namespace cli {

namespace {

const double kBuiltinSeconds = 4.0;
const char kScaleFlags[] = "flags=bicubic+accurate_rnd+full_chroma_int";

AVCodecContext* OpenDecoder(AVStream* stream, const std::string& name) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) throw tool::ToolError(name + ": no decoder for its streams");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) throw tool::ToolError("out of memory", 1);
    avcodec_parameters_to_context(context, stream->codecpar);
    context->pkt_timebase = stream->time_base;
    context->thread_count = 0;  // as many as the decoder likes
    const int rc = avcodec_open2(context, codec, nullptr);
    if (rc < 0) {
        avcodec_free_context(&context);
        throw tool::ToolError(name + ": cannot open its decoder: " + tool::AvError(rc));
    }
    return context;
}

bool ValidRate(AVRational r) { return r.num > 0 && r.den > 0 && av_q2d(r) <= 1000.0; }

}  // namespace

const char* MatrixName(AVColorSpace matrix) {
    return matrix == AVCOL_SPC_BT709 ? "bt709" : "bt601";
}

AVColorSpace MatrixForHeight(int height) {
    return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

std::unique_ptr<Clip> Clip::Open(const std::string& path) {
    std::unique_ptr<Clip> clip(new Clip);
    clip->name_ = path;
    int rc = avformat_open_input(&clip->format_, path.c_str(), nullptr, nullptr);
    if (rc < 0) throw tool::ToolError(path + ": cannot open: " + tool::AvError(rc));
    rc = avformat_find_stream_info(clip->format_, nullptr);
    if (rc < 0) throw tool::ToolError(path + ": not a file FFmpeg can read: " + tool::AvError(rc));
    clip->videoStream_ = av_find_best_stream(clip->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (clip->videoStream_ < 0) throw tool::ToolError(path + ": no video stream");
    AVStream* v = clip->format_->streams[clip->videoStream_];
    clip->video_ = OpenDecoder(v, path);
    clip->codedWidth_ = v->codecpar->width;
    clip->codedHeight_ = v->codecpar->height;
    if (clip->codedWidth_ <= 0 || clip->codedHeight_ <= 0) {
        throw tool::ToolError(path + ": its video has no picture size");
    }
    const uint8_t* matrix = av_stream_get_side_data(v, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix != nullptr) {
        double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
        clip->rotation_ = static_cast<int>(std::lround(theta / 90.0)) % 4 * 90;
    }
    const bool sideways = clip->rotation_ == 90 || clip->rotation_ == 270;
    clip->width_ = sideways ? clip->codedHeight_ : clip->codedWidth_;
    clip->height_ = sideways ? clip->codedWidth_ : clip->codedHeight_;
    const AVFieldOrder order = v->codecpar->field_order;
    clip->interlaced_ = order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
                        order == AV_FIELD_BT;
    clip->rate_ = ValidRate(v->avg_frame_rate) ? v->avg_frame_rate
                  : ValidRate(v->r_frame_rate) ? v->r_frame_rate
                                               : AVRational{25, 1};
    const AVDictionaryEntry* tag = av_dict_get(v->metadata, "DURATION", nullptr, 0);
    int hours = 0, minutes = 0;
    double seconds = 0.0;
    if (v->duration > 0 && v->duration != AV_NOPTS_VALUE) {
        clip->seconds_ = static_cast<double>(v->duration) * av_q2d(v->time_base);
    } else if (tag != nullptr &&
               std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) == 3) {
        // Matroska keeps each stream's length in a tag; the file's may be the sound's.
        clip->seconds_ = hours * 3600.0 + minutes * 60.0 + seconds;
    } else if (clip->format_->duration > 0) {
        clip->seconds_ = static_cast<double>(clip->format_->duration) / AV_TIME_BASE;
    }
    const int a = av_find_best_stream(clip->format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0) {
        AVStream* as = clip->format_->streams[a];
        if (avcodec_find_decoder(as->codecpar->codec_id) != nullptr) {
            clip->audioStream_ = a;
            clip->audio_ = OpenDecoder(as, path);
            const int64_t start = v->start_time == AV_NOPTS_VALUE ? 0 : v->start_time;
            clip->videoStart_ = av_rescale_q(start, v->time_base, as->time_base);
        }
    }
    for (unsigned i = 0; i < clip->format_->nb_streams; ++i) {
        if (static_cast<int>(i) != clip->videoStream_ &&
            static_cast<int>(i) != clip->audioStream_) {
            clip->format_->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    return clip;
}

std::unique_ptr<Clip> Clip::Builtin(int which, int width, int height) {
    std::unique_ptr<Clip> clip(new Clip);
    clip->name_ = which == 0 ? "built-in clip A" : "built-in clip B";
    clip->builtin_ = which;
    clip->width_ = clip->codedWidth_ = width;
    clip->height_ = clip->codedHeight_ = height;
    clip->rate_ = AVRational{25, 1};
    clip->seconds_ = kBuiltinSeconds;
    return clip;
}

Clip::~Clip() {
    pictures_.Close();
    sound_.Close();
    if (thread_.joinable()) thread_.join();
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
}

std::string Clip::AudioBufferArgs() const {
    if (audio_ == nullptr) return "";
    char layout[128] = {};
    AVChannelLayout ch = audio_->ch_layout;
    if (ch.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&ch, ch.nb_channels);
    av_channel_layout_describe(&ch, layout, sizeof layout);
    return "time_base=1/" + std::to_string(audio_->sample_rate) +
           ":sample_rate=" + std::to_string(audio_->sample_rate) +
           ":sample_fmt=" + av_get_sample_fmt_name(audio_->sample_fmt) +
           ":channel_layout=" + layout;
}

// The picture chain: deinterlaced, from time 0, at the output rate, upright,
// alpha over black, fitted to the output size, in the output's format and
// colour matrix.
std::string Clip::Chain(const Picture& p) const {
    std::string c;
    auto add = [&c](const std::string& f) { c += (c.empty() ? "" : ",") + f; };
    if (interlaced_) add("bwdif=mode=send_frame:deint=interlaced");
    add("setpts=PTS-STARTPTS");
    add("fps=" + std::to_string(p.rate.num) + "/" + std::to_string(p.rate.den));
    if (rotation_ == 90) add("transpose=clock");
    if (rotation_ == 180) add("hflip,vflip");
    if (rotation_ == 270) add("transpose=cclock");
    const AVPixelFormat source = builtin_ >= 0 ? AV_PIX_FMT_BGR24 : video_->pix_fmt;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
    if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        add("format=gbrap|yuva444p|yuva420p,premultiply=inplace=1");
    }
    const bool rgbSource = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB);
    AVColorSpace in = builtin_ >= 0 || video_->colorspace == AVCOL_SPC_UNSPECIFIED
                          ? MatrixForHeight(codedHeight_)
                          : video_->colorspace;
    if (in == AVCOL_SPC_BT470BG) in = AVCOL_SPC_SMPTE170M;
    const bool same = width_ == p.width && height_ == p.height && source == p.format &&
                      (rgbSource || in == p.matrix);
    if (!same) {
        const std::string size = std::to_string(p.width) + ":" + std::to_string(p.height);
        std::string colour = std::string(":") + kScaleFlags + ":in_color_matrix=" +
                             (in == AVCOL_SPC_BT709       ? "bt709"
                              : in == AVCOL_SPC_SMPTE170M ? "bt601"
                                                          : "auto") +
                             ":out_color_matrix=" + MatrixName(p.matrix) + ":out_range=tv";
        if (p.fit == Fit::kStretch || (width_ == p.width && height_ == p.height)) {
            add("scale=" + size + colour);
        } else if (p.fit == Fit::kPad) {
            add("scale=" + size + ":force_original_aspect_ratio=decrease" + colour);
            add("pad=" + size + ":(ow-iw)/2:(oh-ih)/2:black");
        } else {
            add("scale=" + size + ":force_original_aspect_ratio=increase" + colour);
            add("crop=" + size);
        }
    }
    add("setsar=1");
    add(std::string("format=") + av_get_pix_fmt_name(p.format));
    return c;
}

void Clip::Start(const Picture& picture, int64_t maxFrames, double audioSeconds) {
    picture_ = picture;
    maxFrames_ = maxFrames;
    if (audioSeconds < 0 || audio_ == nullptr) {
        audioEnded_ = true;
        sound_.Close();
    } else {
        audioEndSample_ = static_cast<int64_t>(std::ceil(audioSeconds * audio_->sample_rate));
    }
    started_ = true;
    thread_ = std::thread([this] {
        try {
            if (builtin_ >= 0) {
                ReadGenerated();
            } else {
                Read();
            }
        } catch (...) {
            error_ = std::current_exception();
        }
        pictures_.Close();
        audioEnded_ = true;
        sound_.Close();
    });
}

void Clip::Rethrow() {
    if (error_) std::rethrow_exception(error_);
}

FramePtr Clip::NextPicture() {
    FramePtr f;
    if (!pictures_.Pop(&f)) {
        if (thread_.joinable()) thread_.join();
        Rethrow();
        return nullptr;
    }
    return f;
}

FramePtr Clip::NextAudio(bool wait) {
    FramePtr f;
    if (wait ? sound_.Pop(&f) : sound_.TryPop(&f)) return f;
    return nullptr;
}

// Pulls what the graph has ready; *done once maxFrames have gone out.
bool Clip::Deliver(FilterGraph* graph, bool* done) {
    for (;;) {
        if (*done) return true;
        FramePtr out = NewFrame();
        bool ended = false;
        if (!graph->Pull(out.get(), &ended)) return ended;
        if (!pictures_.Push(std::move(out))) {
            *done = true;  // the reader is no longer wanted
            return true;
        }
        if (++delivered_ == maxFrames_) *done = true;
    }
}

void Clip::DecodeVideo(const AVPacket* packet, FilterGraph* graph, bool* done) {
    if (avcodec_send_packet(video_, packet) < 0 && packet != nullptr) return;  // a damaged packet
    FramePtr frame = NewFrame();
    for (;;) {
        const int rc = avcodec_receive_frame(video_, frame.get());
        if (rc < 0) break;
        frame->pts = frame->best_effort_timestamp;
        if (frame->pts != AV_NOPTS_VALUE) {
            const int64_t length = frame->pkt_duration > 0 ? frame->pkt_duration : frameTicks_;
            endPts_ = std::max(endPts_, frame->pts + length);
        }
        graph->Push(0, frame.get());
        av_frame_unref(frame.get());
        Deliver(graph, done);
        if (*done) return;
    }
}

void Clip::DecodeAudio(const AVPacket* packet, bool* done) {
    if (avcodec_send_packet(audio_, packet) < 0 && packet != nullptr) return;
    for (;;) {
        FramePtr frame = NewFrame();
        if (avcodec_receive_frame(audio_, frame.get()) < 0) break;
        const AVRational tb = format_->streams[audioStream_]->time_base;
        const int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE
                                ? 0
                                : frame->best_effort_timestamp - videoStart_;
        frame->pts = av_rescale_q(pts, tb, AVRational{1, frame->sample_rate});
        if (frame->pts >= audioEndSample_) {
            *done = true;
            return;
        }
        if (!sound_.Push(std::move(frame))) {
            *done = true;
            return;
        }
    }
}

void Clip::Read() {
    AVStream* v = format_->streams[videoStream_];
    FilterGraph graph("buffer@in0=" +
                          VideoBufferArgs(codedWidth_, codedHeight_, video_->pix_fmt, v->time_base,
                                          video_->sample_aspect_ratio) +
                          "," + Chain(picture_) + ",buffersink@out",
                      1, name_);
    frameTicks_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate_), v->time_base));
    bool videoDone = maxFrames_ == 0, audioDone = audioEnded_;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) throw tool::ToolError("out of memory", 1);
    while (!videoDone || !audioDone) {
        const int rc = av_read_frame(format_, packet);
        if (rc < 0) break;
        if (packet->stream_index == videoStream_ && !videoDone) {
            DecodeVideo(packet, &graph, &videoDone);
        } else if (packet->stream_index == audioStream_ && !audioDone) {
            DecodeAudio(packet, &audioDone);
            if (audioDone) {
                audioEnded_ = true;
                sound_.Close();
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (!videoDone) {
        DecodeVideo(nullptr, &graph, &videoDone);
        if (!videoDone) {
            graph.Close(0, endPts_);
            Deliver(&graph, &videoDone);
        }
    }
    if (!audioDone) DecodeAudio(nullptr, &audioDone);
}

void Clip::ReadGenerated() {
    const int64_t total = static_cast<int64_t>(std::lround(kBuiltinSeconds * 25));
    FilterGraph graph("buffer@in0=" +
                          VideoBufferArgs(width_, height_, AV_PIX_FMT_BGR24, AVRational{1, 25},
                                          AVRational{1, 1}) +
                          "," + Chain(picture_) + ",buffersink@out",
                      1, name_);
    Image image(width_, height_);
    bool done = maxFrames_ == 0;
    for (int64_t n = 0; n < total && !done; ++n) {
        DrawBuiltin(builtin_, static_cast<int>(n), &image);
        FramePtr frame = NewFrame();
        frame->format = AV_PIX_FMT_BGR24;
        frame->width = width_;
        frame->height = height_;
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw tool::ToolError("out of memory", 1);
        for (int y = 0; y < height_; ++y) {
            std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                        image.Row(y), static_cast<size_t>(width_) * 3);
        }
        frame->pts = n;
        frame->pkt_duration = 1;
        graph.Push(0, frame.get());
        Deliver(&graph, &done);
    }
    if (!done) {
        graph.Close(0, total);
        Deliver(&graph, &done);
    }
}

}  // namespace cli
