#include "tools/quorvandine/media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include "tools/common/ff_error.h"
#include "tools/common/output_file.h"
#include "tools/quorvandine/clips.h"
#include "tools/quorvandine/image.h"

namespace cli {

using tool::ToolError;

namespace {

const int64_t kBuiltinFrames = 100;  // 4 s at 25 fps
// A file whose packets end this much (in AV_TIME_BASE) before the length it
// states is taken to be cut short.
const int64_t kShortfall = AV_TIME_BASE / 4;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

PacketPtr NewPacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw ToolError("out of memory", 1);
    return p;
}

// An opened input, closed on every path.
struct Input {
    AVFormatContext* format = nullptr;
    ~Input() { avformat_close_input(&format); }
};

void OpenInput(const std::string& path, Input* in) {
    int rc = avformat_open_input(&in->format, path.c_str(), nullptr, nullptr);
    if (rc < 0) throw ToolError(path + ": cannot open: " + tool::AvError(rc));
    rc = avformat_find_stream_info(in->format, nullptr);
    if (rc < 0) throw ToolError(path + ": not a file FFmpeg can read: " + tool::AvError(rc));
}

AVCodecContext* OpenDecoder(AVStream* stream, const std::string& name) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) throw ToolError(name + ": no decoder for its streams");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) throw ToolError("out of memory", 1);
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

bool ValidRate(AVRational r) { return r.num > 0 && r.den > 0 && av_q2d(r) <= 1000.0; }
bool ValidRatio(AVRational r) { return r.num > 0 && r.den > 0; }

// The video stream a clip is made of: the best one that is not a cover picture.
int MovingPictureStream(AVFormatContext* f) {
    auto moving = [f](int i) {
        return i >= 0 && f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
               !(f->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC);
    };
    const int best = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (moving(best)) return best;
    for (int i = 0; i < static_cast<int>(f->nb_streams); ++i) {
        if (moving(i)) return i;
    }
    return -1;
}

// What a file without a moving picture is.
std::string WithoutPicture(AVFormatContext* f) {
    bool sound = false, cover = false;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVStream* s = f->streams[i];
        sound |= s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        cover |= (s->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    }
    if (sound && cover) return "sound with a cover picture, not a video clip";
    if (sound) return "sound only, not a video clip";
    return "no video stream";
}

// Clockwise degrees that show the stream upright: 0, 90, 180 or 270.
int Rotation(const AVStream* v) {
    const uint8_t* matrix = av_stream_get_side_data(v, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) return 0;
    double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
    return static_cast<int>(std::lround(theta / 90.0)) % 4 * 90;
}

// A w x h picture of this sample aspect ratio as it is shown, in square
// pixels: as wide as its aspect ratio makes it, as ffmpeg's scale=iw*sar:ih.
void Shown(int w, int h, AVRational sar, int rotation, int64_t* shownW, int64_t* shownH) {
    const int64_t wide = std::max<int64_t>(1, av_rescale(w, sar.num, sar.den));
    const bool sideways = rotation == 90 || rotation == 270;
    *shownW = sideways ? h : wide;
    *shownH = sideways ? wide : h;
}

// The size a picture shown as shownW x shownH is scaled to before --fit pads
// or crops it into the output, rounded as ffmpeg's force_original_aspect_ratio
// rounds.
void FittedSize(int64_t shownW, int64_t shownH, const Picture& p, int* w, int* h) {
    *w = p.width;
    *h = p.height;
    if (p.fit == Fit::kStretch) return;
    const int64_t byHeight = av_rescale(p.height, shownW, shownH);
    const int64_t byWidth = av_rescale(p.width, shownH, shownW);
    if (p.fit == Fit::kPad) {
        *w = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(byHeight, p.width)));
        *h = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(byWidth, p.height)));
    } else {
        *w = static_cast<int>(std::max<int64_t>(byHeight, p.width));
        *h = static_cast<int>(std::max<int64_t>(byWidth, p.height));
    }
}

std::string Decimal(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string SecondsText(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

AVRational SarOf(const AVFrame& f, AVRational fallback) {
    return ValidRatio(f.sample_aspect_ratio) ? f.sample_aspect_ratio : fallback;
}

std::string LayoutName(const AVChannelLayout& layout) {
    AVChannelLayout ch{};
    av_channel_layout_copy(&ch, &layout);
    if (ch.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int n = ch.nb_channels;
        av_channel_layout_uninit(&ch);
        av_channel_layout_default(&ch, n);
    }
    char name[128] = {};
    av_channel_layout_describe(&ch, name, sizeof name);
    av_channel_layout_uninit(&ch);
    return name;
}

// What a picture graph is built for, and a sound graph.
std::string PictureKind(const AVFrame& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
           std::to_string(f.format) + " " + std::to_string(f.sample_aspect_ratio.num) + ":" +
           std::to_string(f.sample_aspect_ratio.den);
}

std::string SoundKind(const AVFrame& f) {
    return std::to_string(f.sample_rate) + " " + std::to_string(f.format) + " " +
           LayoutName(f.ch_layout);
}

// Sends a packet to a decoder (null: the end) and passes on each frame it
// gives, its time moved back by `shift`, until `use` wants no more. A packet
// the decoder refuses as damaged is left out; the frames before it still come.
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

// The picture's span from a clip's packets: the earliest time of a picture
// that is shown (an edit list hides some) and the latest end of one.
struct PacketSpan {
    int64_t tick = 1;  // a picture's time when a packet states none
    int64_t first = INT64_MAX, last = INT64_MIN;
    int64_t pictures = 0, timed = 0;
    int64_t fileEnd = INT64_MIN;  // over every stream, in AV_TIME_BASE
    bool damaged = false;

    void Add(const AVFormatContext* f, const AVPacket& p, int video) {
        const int64_t ts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        const int64_t length = p.duration > 0 ? p.duration : 0;
        const AVRational base = f->streams[p.stream_index]->time_base;
        if (ts != AV_NOPTS_VALUE) {
            fileEnd = std::max(fileEnd, av_rescale_q(ts + length, base, AV_TIME_BASE_Q));
        }
        // MPEG-TS marks packets after a cut between two files corrupt: that
        // alone is no damage, but such a packet does not count to the end.
        const bool corrupt = (p.flags & AV_PKT_FLAG_CORRUPT) != 0;
        if (p.stream_index != video || (p.flags & AV_PKT_FLAG_DISCARD)) return;
        ++pictures;
        if (ts == AV_NOPTS_VALUE) return;
        ++timed;
        first = std::min(first, ts);
        if (!corrupt) last = std::max(last, ts + (length > 0 ? length : tick));
    }
};

}  // namespace

const char* MatrixName(AVColorSpace matrix) {
    return matrix == AVCOL_SPC_BT709 ? "bt709" : "bt601";
}

AVColorSpace MatrixForHeight(int height) {
    return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

Converter::Converter(const Picture& p, bool toBgr, const std::string& what) {
    if (p.format == AV_PIX_FMT_BGR24) return;
    const AVPixelFormat in = toBgr ? p.format : AV_PIX_FMT_BGR24;
    const AVPixelFormat out = toBgr ? AV_PIX_FMT_BGR24 : p.format;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(p.format);
    const char* yuv = (desc->flags & AV_PIX_FMT_FLAG_RGB) ? nullptr : MatrixName(p.matrix);
    std::string scale = ScaleFilter("", toBgr ? yuv : nullptr, toBgr ? nullptr : yuv,
                                    ScaleThreads(p.width, p.height));
    if (toBgr && yuv != nullptr) scale += ":in_range=tv";
    graph_ = std::make_unique<FilterGraph>(
        "buffer@in0=" + VideoBufferArgs(p.width, p.height, in, av_inv_q(p.rate), AVRational{1, 1}) +
            "," + scale + ",format=" + av_get_pix_fmt_name(out) + ",buffersink@out",
        1, what);
}

Image Converter::ToImage(const AVFrame* frame) { return Image::FromFrame(Convert(frame)); }

FramePtr Converter::FromImage(const Image& image, int64_t pts) {
    FramePtr frame = image.Frame(pts);
    if (graph_ == nullptr) return frame;
    FramePtr out = Convert(frame.get());
    out->pts = pts;
    return out;
}

FramePtr Converter::Convert(const AVFrame* frame) {
    if (graph_ == nullptr) return CloneFrame(frame);
    graph_->Push(0, frame);
    FramePtr out = NewFrame();
    bool ended = false;
    if (!graph_->Pull(out.get(), &ended)) throw ToolError("conversion produced no picture", 1);
    return out;
}

// The open file and its decoders while a clip is read.
struct Clip::Source {
    Input input;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    ~Source() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
    }
};

std::unique_ptr<Clip> Clip::Open(const std::string& path) {
    std::unique_ptr<Clip> clip(new Clip);
    clip->name_ = path;
    Input in;
    OpenInput(path, &in);
    clip->Describe(in.format);
    clip->Scan(in.format);
    return clip;
}

// What the file is, from its streams: a file that is not a video clip is
// refused here.
void Clip::Describe(AVFormatContext* f) {
    if (f->pb != nullptr && !(f->pb->seekable & AVIO_SEEKABLE_NORMAL)) {
        throw ToolError(name_ +
                        ": not a file that can be read again (a pipe?); a clip is measured "
                        "before it is joined");
    }
    videoStream_ = MovingPictureStream(f);
    if (videoStream_ < 0) throw ToolError(name_ + ": " + WithoutPicture(f));
    AVStream* v = f->streams[videoStream_];
    videoCodec_ = v->codecpar->codec_id;
    if (avcodec_find_decoder(v->codecpar->codec_id) == nullptr) {
        throw ToolError(name_ + ": no decoder for its video (" +
                        avcodec_get_name(v->codecpar->codec_id) + ")");
    }
    if (v->codecpar->width <= 0 || v->codecpar->height <= 0) {
        throw ToolError(name_ + ": its video has no picture size");
    }
    rotation_ = Rotation(v);
    const AVFieldOrder order = v->codecpar->field_order;
    interlaced_ = order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
                  order == AV_FIELD_BT;
    sar_ = av_guess_sample_aspect_ratio(f, v, nullptr);
    if (!ValidRatio(sar_)) sar_ = AVRational{1, 1};
    int64_t w = 0, h = 0;
    Shown(v->codecpar->width, v->codecpar->height, sar_, rotation_, &w, &h);
    width_ = static_cast<int>(std::min<int64_t>(w, INT32_MAX));
    height_ = static_cast<int>(h);
    // ffmpeg's own choice of a stream's rate: r_frame_rate unless it looks wrong.
    const AVRational guess = av_guess_frame_rate(f, v, nullptr);
    rate_ = ValidRate(guess)               ? guess
            : ValidRate(v->avg_frame_rate) ? v->avg_frame_rate
                                           : AVRational{25, 1};
    timeBase_ = v->time_base;
    const int a = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, videoStream_, nullptr, 0);
    if (a >= 0 && avcodec_find_decoder(f->streams[a]->codecpar->codec_id) != nullptr) {
        audioStream_ = a;
        audioCodec_ = f->streams[a]->codecpar->codec_id;
        audioBase_ = f->streams[a]->time_base;
    }
}

// The clip's length from one pass over its packets (nothing is decoded), and
// whether the file ends before the length it states.
void Clip::Scan(AVFormatContext* f) {
    PacketSpan span;
    span.tick = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate_), timeBase_));
    PacketPtr packet = NewPacket();
    int rc = 0;
    while ((rc = av_read_frame(f, packet.get())) >= 0) {
        span.Add(f, *packet, videoStream_);
        av_packet_unref(packet.get());
    }
    if (rc != AVERROR_EOF) span.damaged = true;
    const std::string codec = avcodec_get_name(static_cast<AVCodecID>(videoCodec_));
    if (span.pictures == 0) throw ToolError(name_ + ": no picture in its video stream");
    if (span.timed == 0) {
        throw ToolError(name_ + ": a bare " + codec +
                        " stream without timestamps, not a clip; put it in a container first "
                        "(ffmpeg -i " +
                        name_ + " -c copy clip.mkv)");
    }
    still_ = span.pictures == 1;
    start_ = span.first;
    end_ = std::max(span.last, span.first + span.tick);
    // The end the file states: a length from its start (MP4, MPEG-TS), or an
    // end time (Matroska's duration counts from 0); the earlier of the two.
    const bool stated =
        f->duration > 0 && f->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    const int64_t startTime = f->start_time != AV_NOPTS_VALUE ? f->start_time : 0;
    const int64_t statedEnd = std::min(startTime + f->duration, f->duration);
    if (span.damaged || (stated && span.fileEnd < statedEnd - kShortfall)) {
        MeasureDecoded(span.tick);
        notice_ = name_ + ": cut short or damaged; the join uses its first " +
                  SecondsText(Seconds()) + ", the part that can be read";
    }
}

// A damaged file's span from the pictures that decode, which may be fewer
// than its packets promise.
void Clip::MeasureDecoded(int64_t tick) {
    Input in;
    OpenInput(name_, &in);
    AVFormatContext* f = in.format;
    for (int i = 0; i < static_cast<int>(f->nb_streams); ++i) {
        if (i != videoStream_) f->streams[i]->discard = AVDISCARD_ALL;
    }
    Source decoder;
    decoder.video = OpenDecoder(f->streams[videoStream_], name_);
    decoder.video->skip_loop_filter = AVDISCARD_ALL;  // the pictures are only counted
    int64_t first = INT64_MAX, last = INT64_MIN;
    auto count = [&](const AVFrame& frame) {
        first = std::min(first, frame.pts);
        last = std::max(last, frame.pts + (frame.pkt_duration > 0 ? frame.pkt_duration : tick));
        return true;
    };
    PacketPtr packet = NewPacket();
    while (av_read_frame(f, packet.get()) >= 0) {
        if (packet->stream_index == videoStream_) Decode(decoder.video, packet.get(), 0, count);
        av_packet_unref(packet.get());
    }
    Decode(decoder.video, nullptr, 0, count);
    if (first == INT64_MAX) throw ToolError(name_ + ": none of its pictures can be decoded");
    start_ = first;
    end_ = last;
}

std::unique_ptr<Clip> Clip::Builtin(int which, int width, int height) {
    std::unique_ptr<Clip> clip(new Clip);
    clip->name_ = which == 0 ? "built-in clip A" : "built-in clip B";
    clip->builtin_ = which;
    clip->width_ = width;
    clip->height_ = height;
    clip->rate_ = AVRational{25, 1};
    clip->timeBase_ = AVRational{1, 25};
    clip->end_ = kBuiltinFrames;
    return clip;
}

Clip::~Clip() {
    pictures_.Close();
    sound_.Close();
    if (thread_.joinable()) thread_.join();
}

double Clip::Seconds() const { return static_cast<double>(end_ - start_) * av_q2d(timeBase_); }

int64_t Clip::Frames(AVRational rate) const {
    if (still_) {
        throw ToolError(name_ +
                        ": a still image (one picture), not a video clip; a join needs clips with "
                        "a length (a still works with --transition-only)");
    }
    return av_rescale_q_rnd(end_ - start_, timeBase_, av_inv_q(rate), AV_ROUND_NEAR_INF);
}

// The picture chain for frames like `f`: deinterlaced, at the output rate
// from the next frame's time on, upright, alpha over black, fitted to the
// output size by the shape it is shown in, in the output's format and matrix.
std::string Clip::Chain(const AVFrame& f) const {
    const Picture& p = picture_;
    std::string c;
    auto add = [&c](const std::string& filter) { c += (c.empty() ? "" : ",") + filter; };
    if (interlaced_) add("bwdif=mode=send_frame:deint=interlaced");
    add("fps=" + std::to_string(p.rate.num) + "/" + std::to_string(p.rate.den) +
        ":start_time=" + Decimal(static_cast<double>(delivered_) * p.rate.den / p.rate.num));
    if (rotation_ == 90) add("transpose=clock");
    if (rotation_ == 180) add("hflip,vflip");
    if (rotation_ == 270) add("transpose=cclock");
    const AVPixelFormat source = static_cast<AVPixelFormat>(f.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
    if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        add("format=gbrap|yuva444p|yuva420p,premultiply=inplace=1");
    }
    const bool rgbSource = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB);
    AVColorSpace in =
        f.colorspace == AVCOL_SPC_UNSPECIFIED ? MatrixForHeight(f.height) : f.colorspace;
    if (in == AVCOL_SPC_BT470BG) in = AVCOL_SPC_SMPTE170M;
    const bool sideways = rotation_ == 90 || rotation_ == 270;
    const int uprightW = sideways ? f.height : f.width, uprightH = sideways ? f.width : f.height;
    int64_t shownW = 0, shownH = 0;
    Shown(f.width, f.height, SarOf(f, sar_), rotation_, &shownW, &shownH);
    int w = 0, h = 0;
    FittedSize(shownW, shownH, p, &w, &h);
    const bool same = uprightW == p.width && uprightH == p.height && w == p.width &&
                      h == p.height && source == p.format && (rgbSource || in == p.matrix);
    if (!same) {
        const char* matrix = in == AVCOL_SPC_BT709       ? "bt709"
                             : in == AVCOL_SPC_SMPTE170M ? "bt601"
                                                         : "auto";
        add(ScaleFilter(std::to_string(w) + ":" + std::to_string(h), matrix, MatrixName(p.matrix),
                        ScaleThreads(std::max(w, f.width), std::max(h, f.height))));
        const std::string size = std::to_string(p.width) + ":" + std::to_string(p.height);
        if (w != p.width || h != p.height) {
            add(p.fit == Fit::kPad ? "pad=" + size + ":(ow-iw)/2:(oh-ih)/2:black" : "crop=" + size);
        }
    }
    add("setsar=1");
    add(std::string("format=") + av_get_pix_fmt_name(p.format));
    return c;
}

std::unique_ptr<FilterGraph> Clip::PictureGraph(const AVFrame& f) const {
    return std::make_unique<FilterGraph>(
        "buffer@in0=" + VideoBufferArgs(f.width, f.height, f.format, timeBase_, SarOf(f, sar_)) +
            "," + Chain(f) + ",buffersink@out",
        1, name_);
}

// The sound of frames like `f` made into the output's, from where the sound
// taken so far ends: gaps filled and overlaps cut by their times (async), as
// ffmpeg's aresample does.
std::unique_ptr<FilterGraph> Clip::SoundGraph(const AVFrame& f) const {
    return std::make_unique<FilterGraph>(
        "abuffer@in0=time_base=" + std::to_string(audioBase_.num) + "/" +
            std::to_string(audioBase_.den) + ":sample_rate=" + std::to_string(f.sample_rate) +
            ":sample_fmt=" + av_get_sample_fmt_name(static_cast<AVSampleFormat>(f.format)) +
            ":channel_layout=" + LayoutName(f.ch_layout) + ",aresample=" +
            std::to_string(kSampleRate) + ":async=1:first_pts=" + std::to_string(samples_) + "," +
            SoundFormatFilter() + ",abuffersink@out",
        1, name_ + ": its sound");
}

void Clip::OpenSource() {
    source_ = std::make_unique<Source>();
    OpenInput(name_, &source_->input);
    AVFormatContext* f = source_->input.format;
    auto same = [f](int i, int codec) {
        return i >= 0 && i < static_cast<int>(f->nb_streams) &&
               f->streams[i]->codecpar->codec_id == codec;
    };
    if (!same(videoStream_, videoCodec_) ||
        (audioStream_ >= 0 && !same(audioStream_, audioCodec_))) {
        throw ToolError(name_ + ": changed since it was measured", 1);
    }
    source_->video = OpenDecoder(f->streams[videoStream_], name_);
    if (wantedSamples_ > 0) source_->audio = OpenDecoder(f->streams[audioStream_], name_);
    for (int i = 0; i < static_cast<int>(f->nb_streams); ++i) {
        const bool used = i == videoStream_ || (i == audioStream_ && source_->audio != nullptr);
        if (!used) f->streams[i]->discard = AVDISCARD_ALL;
    }
}

void Clip::Start(const Picture& picture, int64_t frames, bool audio, int64_t imagesFrom,
                 int64_t imagesTo) {
    picture_ = picture;
    wanted_ = frames;
    imagesFrom_ = imagesFrom;
    imagesTo_ = imagesTo;
    if (imagesFrom < imagesTo) toImage_ = std::make_unique<Converter>(picture, true, name_);
    wantedSamples_ = audio && audioStream_ >= 0 ? SamplesFor(frames, picture.rate) : 0;
    if (builtin_ < 0) OpenSource();
    if (wantedSamples_ == 0) {
        audioEnded_ = true;
        sound_.Close();
    }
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

FramePtr Clip::NextPicture(Image* image) {
    Delivered d;
    if (!pictures_.Pop(&d)) {
        if (thread_.joinable()) thread_.join();
        Rethrow();
        return nullptr;
    }
    *image = std::move(d.image);
    return std::move(d.picture);
}

// A picture to deliver as frame number delivered_, kept to be held, with
// its 24-bit frame when it is one of those asked for.
Clip::Delivered Clip::Hold(FramePtr picture) {
    picture->pts = delivered_;
    Delivered d;
    if (delivered_ >= imagesFrom_ && delivered_ < imagesTo_) {
        // A picture repeated (by the rate's conversion, or held) is converted once.
        if (imageOf_ == nullptr || imageOf_->data[0] != picture->data[0]) {
            image_ = toImage_->ToImage(picture.get());
            imageOf_ = CloneFrame(picture.get());
        }
        d.image = image_;
    }
    last_ = CloneFrame(picture.get());
    d.picture = std::move(picture);
    ++delivered_;
    return d;
}

FramePtr Clip::NextAudio(bool wait) {
    FramePtr f;
    if (wait ? sound_.Pop(&f) : sound_.TryPop(&f)) return f;
    return nullptr;
}

bool Clip::TakePicture(FramePtr frame) {
    if (delivered_ >= wanted_) return false;
    if (!pictures_.Push(Hold(std::move(frame)))) {
        delivered_ = wanted_;  // the reader is no longer wanted
        return false;
    }
    return delivered_ < wanted_;
}

// A clip that decodes to fewer pictures than asked for holds its last one.
void Clip::HoldLastPicture() {
    if (delivered_ < wanted_ && last_ == nullptr) {
        throw ToolError(name_ + ": none of its pictures can be decoded", 1);
    }
    while (delivered_ < wanted_) {
        if (!pictures_.Push(Hold(CloneFrame(last_.get())))) return;
    }
}

bool Clip::TakeSound(FramePtr frame) {
    const int64_t left = wantedSamples_ - samples_;
    if (left <= 0) return false;
    if (frame->nb_samples > left) frame->nb_samples = static_cast<int>(left);
    frame->pts = samples_;
    samples_ += frame->nb_samples;
    const bool more = samples_ < wantedSamples_;
    if (!sound_.Push(std::move(frame))) return false;
    if (!more) {
        audioEnded_ = true;
        sound_.Close();
    }
    return more;
}

void Clip::Read() {
    AVFormatContext* f = source_->input.format;
    SegmentedGraph pictures([this](const AVFrame& frame) { return PictureGraph(frame); },
                            PictureKind,
                            [this](FramePtr frame) { return TakePicture(std::move(frame)); });
    SegmentedGraph sound([this](const AVFrame& frame) { return SoundGraph(frame); }, SoundKind,
                         [this](FramePtr frame) { return TakeSound(std::move(frame)); });
    const int64_t soundShift = av_rescale_q(start_, timeBase_, audioBase_);
    auto picture = [&pictures](const AVFrame& frame) { return pictures.Push(frame); };
    auto samples = [&sound](const AVFrame& frame) { return sound.Push(frame); };
    bool picturesDone = wanted_ == 0, soundDone = source_->audio == nullptr;
    PacketPtr packet = NewPacket();
    while ((!picturesDone || !soundDone) && av_read_frame(f, packet.get()) >= 0) {
        if (packet->stream_index == videoStream_ && !picturesDone) {
            Decode(source_->video, packet.get(), start_, picture);
            picturesDone = pictures.Done();
        } else if (packet->stream_index == audioStream_ && !soundDone) {
            Decode(source_->audio, packet.get(), soundShift, samples);
            soundDone = sound.Done();
        }
        av_packet_unref(packet.get());
    }
    if (!picturesDone) {
        Decode(source_->video, nullptr, start_, picture);
        pictures.End(end_ - start_);  // the last picture lasts to the clip's end
    }
    if (!soundDone) {
        Decode(source_->audio, nullptr, soundShift, samples);
        sound.End(AV_NOPTS_VALUE);
    }
    HoldLastPicture();
}

void Clip::ReadGenerated() {
    SegmentedGraph pictures([this](const AVFrame& frame) { return PictureGraph(frame); },
                            PictureKind,
                            [this](FramePtr frame) { return TakePicture(std::move(frame)); });
    Image image;
    for (int64_t n = 0; n < kBuiltinFrames && !pictures.Done(); ++n) {
        image.Prepare(width_, height_);
        DrawBuiltin(builtin_, static_cast<int>(n), &image);
        pictures.Push(*image.Frame(n));
    }
    if (!pictures.Done()) pictures.End(kBuiltinFrames);
    HoldLastPicture();
}

}  // namespace cli
