#include "tools/quorvandine/media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include "tools/common/tool_error.h"
#include "tools/quorvandine/decode.h"
#include "tools/quorvandine/input_file.h"
#include "tools/quorvandine/messages.h"
#include "tools/quorvandine/scale.h"

namespace cli {

using tool::ToolError;

namespace {

// A file whose packets end this much (in AV_TIME_BASE) before the length it
// states is taken to be cut short.
const int64_t kShortfall = AV_TIME_BASE / 4;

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

// The filters that show a picture upright from its display matrix, as ffmpeg's
// own autorotation picks them (turns of 90 degrees, and the mirrored ones an EXIF
// orientation of 2, 4, 5 or 7 gives); whether it then lies the other way round.
void Upright(const int32_t* m, std::string* filters, bool* sideways) {
    filters->clear();
    *sideways = false;
    if (m == nullptr) return;
    double theta = -av_display_rotation_get(m);
    theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
    if (std::fabs(theta - 90.0) < 1.0) {
        *filters = m[3] > 0 ? "transpose=cclock_flip" : "transpose=clock";
        *sideways = true;
    } else if (std::fabs(theta - 270.0) < 1.0) {
        *filters = m[3] < 0 ? "transpose=clock_flip" : "transpose=cclock";
        *sideways = true;
    } else if (std::fabs(theta - 180.0) < 1.0) {
        if (m[0] < 0) *filters = "hflip";
        if (m[4] < 0) *filters += filters->empty() ? "vflip" : ",vflip";
    } else if (std::fabs(theta) < 1.0 && m[4] < 0) {
        *filters = "vflip";
    }
}

// The picture's span from a clip's packets: the earliest time of a picture
// that is shown (an edit list hides some) and the latest end of one.
struct PacketSpan {
    int64_t tick = 1;  // a picture's time when a packet states none
    int64_t first = INT64_MAX, last = INT64_MIN;
    int64_t pictures = 0, timed = 0;
    int64_t fileEnd = INT64_MIN;   // over every stream, in AV_TIME_BASE
    int64_t soundEnd = INT64_MIN;  // the sound's, in AV_TIME_BASE
    bool damaged = false;

    void Add(const AVFormatContext* f, const AVPacket& p, int video, int audio) {
        const int64_t ts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        const int64_t length = p.duration > 0 ? p.duration : 0;
        const AVRational base = f->streams[p.stream_index]->time_base;
        if (ts != AV_NOPTS_VALUE) {
            const int64_t end = av_rescale_q(ts + length, base, AV_TIME_BASE_Q);
            fileEnd = std::max(fileEnd, end);
            if (p.stream_index == audio) soundEnd = std::max(soundEnd, end);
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

void ShownSize(int w, int h, AVRational sar, int rotation, int64_t* shownW, int64_t* shownH) {
    const int64_t wide = std::max<int64_t>(1, av_rescale(w, sar.num, sar.den));
    const bool sideways = rotation == 90 || rotation == 270;
    *shownW = sideways ? h : wide;
    *shownH = sideways ? wide : h;
}

std::unique_ptr<Clip> Clip::Open(const std::string& path, const std::string& name) {
    std::unique_ptr<Clip> clip(new Clip);
    clip->path_ = path;
    clip->name_ = name;
    Source in;
    OpenFile(path, name, &in, OpenedFor::kMeasuring, &clip->s_.file, nullptr);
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
    s_.video = MovingPictureStream(f);
    if (s_.video < 0) throw ToolError(name_ + ": " + WithoutPicture(f));
    AVStream* v = f->streams[s_.video];
    s_.videoCodec = v->codecpar->codec_id;
    if (avcodec_find_decoder(v->codecpar->codec_id) == nullptr) {
        throw ToolError(name_ + ": no decoder for its video (" +
                        avcodec_get_name(v->codecpar->codec_id) + ")");
    }
    if (v->codecpar->width <= 0 || v->codecpar->height <= 0) {
        throw ToolError(name_ + ": its video has no picture size");
    }
    Upright(reinterpret_cast<const int32_t*>(
                av_stream_get_side_data(v, AV_PKT_DATA_DISPLAYMATRIX, nullptr)),
            &s_.upright, &s_.sideways);
    const AVFieldOrder order = v->codecpar->field_order;
    s_.interlaced = order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
                    order == AV_FIELD_BT;
    s_.sar = av_guess_sample_aspect_ratio(f, v, nullptr);
    if (!ValidRatio(s_.sar)) s_.sar = AVRational{1, 1};
    int64_t w = 0, h = 0;
    ShownSize(v->codecpar->width, v->codecpar->height, s_.sar, s_.sideways ? 90 : 0, &w, &h);
    width_ = static_cast<int>(std::min<int64_t>(w, INT32_MAX));
    height_ = static_cast<int>(h);
    // ffmpeg's own choice of a stream's rate: r_frame_rate unless it looks wrong.
    const AVRational guess = av_guess_frame_rate(f, v, nullptr);
    rate_ = ValidRate(guess)               ? guess
            : ValidRate(v->avg_frame_rate) ? v->avg_frame_rate
                                           : AVRational{25, 1};
    s_.timeBase = v->time_base;
    const int a = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, s_.video, nullptr, 0);
    if (a >= 0 && avcodec_find_decoder(f->streams[a]->codecpar->codec_id) != nullptr) {
        s_.audio = a;
        s_.audioCodec = f->streams[a]->codecpar->codec_id;
        s_.audioBase = f->streams[a]->time_base;
    }
}

// The clip's length from one pass over its packets (nothing is decoded), and
// whether the file ends before the length it states.
void Clip::Scan(AVFormatContext* f) {
    PacketSpan span;
    span.tick = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate_), s_.timeBase));
    PacketPtr packet = NewPacket();
    int rc = 0;
    while ((rc = av_read_frame(f, packet.get())) >= 0) {
        span.Add(f, *packet, s_.video, s_.audio);
        av_packet_unref(packet.get());
    }
    if (rc != AVERROR_EOF) span.damaged = true;
    const std::string codec = avcodec_get_name(static_cast<AVCodecID>(s_.videoCodec));
    if (span.pictures == 0) throw ToolError(name_ + ": no picture in its video stream");
    if (span.timed == 0) {
        throw ToolError(name_ + ": a bare " + codec +
                        " stream without timestamps, not a clip; put it in a container first "
                        "(ffmpeg -i " +
                        name_ + " -c copy clip.mkv)");
    }
    s_.start = span.first;
    s_.end = std::max(span.last, span.first + span.tick);
    // A photo is one picture and no sound; one picture with sound (a song with
    // a title card) is shown for as long as its sound plays.
    still_ = span.pictures == 1 && s_.audio < 0;
    if (span.pictures == 1 && s_.audio >= 0 && span.soundEnd != INT64_MIN) {
        s_.end = std::max(s_.end, av_rescale_q(span.soundEnd, AV_TIME_BASE_Q, s_.timeBase));
    }
    if (still_ && s_.upright.empty() && !s_.sideways) OrientPhoto(f->streams[s_.video]);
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

// Opens the file again to decode its pictures alone: every other stream
// discarded, the video stream's decoder open.
void Clip::OpenVideoAlone(Source* decoder) {
    OpenFile(path_, name_, decoder, OpenedFor::kMeasuring, &s_.file, nullptr);
    AVFormatContext* f = decoder->format;
    for (int i = 0; i < static_cast<int>(f->nb_streams); ++i) {
        if (i != s_.video) f->streams[i]->discard = AVDISCARD_ALL;
    }
    decoder->video = OpenDecoder(f->streams[s_.video], name_);
}

// A photo's orientation (a JPEG's EXIF Orientation) comes with its decoded
// picture, as a display matrix, rather than with its stream: the picture is
// decoded once to know how it stands.
void Clip::OrientPhoto(AVStream* stream) {
    Source decoder;
    OpenVideoAlone(&decoder);
    AVFormatContext* f = decoder.format;
    std::vector<int32_t> matrix;
    auto look = [&](const AVFrame& frame) {
        const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_DISPLAYMATRIX);
        if (side != nullptr && side->size >= 9 * sizeof(int32_t)) {
            const int32_t* m = reinterpret_cast<const int32_t*>(side->data);
            matrix.assign(m, m + 9);
        }
        return false;
    };
    PacketPtr packet = NewPacket();
    bool decoded = false;
    while (!decoded && av_read_frame(f, packet.get()) >= 0) {
        if (packet->stream_index == s_.video) {
            Decode(decoder.video, packet.get(), 0, look);
            decoded = true;
        }
        av_packet_unref(packet.get());
    }
    Decode(decoder.video, nullptr, 0, look);
    if (matrix.empty()) return;
    Upright(matrix.data(), &s_.upright, &s_.sideways);
    int64_t w = 0, h = 0;
    ShownSize(stream->codecpar->width, stream->codecpar->height, s_.sar, s_.sideways ? 90 : 0, &w,
              &h);
    width_ = static_cast<int>(std::min<int64_t>(w, INT32_MAX));
    height_ = static_cast<int>(h);
}

// A damaged file's span from the pictures that decode, which may be fewer
// than its packets promise.
void Clip::MeasureDecoded(int64_t tick) {
    Source decoder;
    OpenVideoAlone(&decoder);
    AVFormatContext* f = decoder.format;
    decoder.video->skip_loop_filter = AVDISCARD_ALL;  // the pictures are only counted
    int64_t first = INT64_MAX, last = INT64_MIN;
    auto count = [&](const AVFrame& frame) {
        first = std::min(first, frame.pts);
        last = std::max(last, frame.pts + (frame.pkt_duration > 0 ? frame.pkt_duration : tick));
        return true;
    };
    PacketPtr packet = NewPacket();
    while (av_read_frame(f, packet.get()) >= 0) {
        if (packet->stream_index == s_.video) Decode(decoder.video, packet.get(), 0, count);
        av_packet_unref(packet.get());
    }
    Decode(decoder.video, nullptr, 0, count);
    if (first == INT64_MAX) throw ToolError(name_ + ": none of its pictures can be decoded");
    s_.start = first;
    s_.end = last;
}

std::unique_ptr<Clip> Clip::Builtin(int which, int width, int height) {
    std::unique_ptr<Clip> clip(new Clip);
    clip->name_ = which == 0 ? "built-in clip A" : "built-in clip B";
    clip->s_.builtin = which;
    clip->width_ = width;
    clip->height_ = height;
    clip->rate_ = AVRational{25, 1};
    clip->s_.timeBase = AVRational{1, 25};
    clip->s_.end = kBuiltinFrames;
    return clip;
}

double Clip::Seconds() const {
    return static_cast<double>(s_.end - s_.start) * av_q2d(s_.timeBase);
}

int64_t Clip::Frames(AVRational rate, int64_t stillFrames) const {
    if (still_) return stillFrames;
    return av_rescale_q_rnd(s_.end - s_.start, s_.timeBase, av_inv_q(rate), AV_ROUND_NEAR_INF);
}

}  // namespace cli
