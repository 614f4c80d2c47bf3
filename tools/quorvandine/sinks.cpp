#include "tools/quorvandine/sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "tools/common/ff_error.h"
#include "tools/quorvandine/graph.h"

namespace cli {

namespace {

using tool::AvError;
using tool::ToolError;

std::string Extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Standard output, a FIFO or a device: written in place, so a name without
// a known extension gets Matroska, which needs no seeking.
bool IsStream(const std::string& path) {
    struct stat st;
    if (path == "-") return true;
    return stat(path.c_str(), &st) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool KnownVideoExtension(const std::string& ext) {
    return ext == "mp4" || ext == "mov" || ext == "mkv" || ext == "webm" || ext == "gif";
}

bool IsPattern(const std::string& path) { return path.find('%') != std::string::npos; }

// A PNG pattern has exactly one %d (with an optional 0 flag and width).
bool GoodPattern(const std::string& path) {
    int conversions = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') continue;
        size_t j = i + 1;
        if (j < path.size() && path[j] == '%') {
            i = j;
            continue;
        }
        while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j]))) ++j;
        if (j >= path.size() || path[j] != 'd') return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

[[noreturn]] void Fail(const std::string& path, const std::string& why, int status) {
    throw ToolError(path + ": " + why, status);
}

// One encoder; packets go to `write`.
class Encoder {
  public:
    Encoder(const AVCodec* codec, const std::string& path) : path_(path), codec_(codec) {
        context_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        if (context_ == nullptr || packet_ == nullptr) throw ToolError("out of memory", 1);
    }
    ~Encoder() {
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    AVCodecContext* context() { return context_; }
    // Opens it; a refusal here is a bad request (status 2) naming `option`.
    void Open(AVDictionary** options, const std::string& refusal) {
        const int rc = avcodec_open2(context_, codec_, options);
        if (rc < 0) throw ToolError(refusal + ": " + AvError(rc));
    }
    template <typename Write>
    void Send(const AVFrame* frame, Write write) {
        int rc = avcodec_send_frame(context_, frame);
        if (rc < 0 && rc != AVERROR_EOF) Fail(path_, "encoding failed: " + AvError(rc), 1);
        for (;;) {
            rc = avcodec_receive_packet(context_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) Fail(path_, "encoding failed: " + AvError(rc), 1);
            write(packet_);
            av_packet_unref(packet_);
        }
    }

  private:
    std::string path_;
    const AVCodec* codec_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
};

void TagColours(AVCodecContext* c, AVColorSpace matrix) {
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = matrix;
    if (matrix == AVCOL_SPC_BT709) {
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
    } else {
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
    }
}

// libvpx takes any size when it is opened and refuses one it cannot code
// only at the first frame: one black frame through a throwaway encoder of the
// same settings asks it before any work.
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
    av_dict_copy(&copy, options, 0);
    try {
        trial.Open(&copy, refusal);
        av_dict_free(&copy);
        FramePtr frame = NewFrame();
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        frame->pts = 0;
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw ToolError("out of memory", 1);
        ptrdiff_t linesize[4];
        for (int i = 0; i < 4; ++i) linesize[i] = frame->linesize[i];
        av_image_fill_black(frame->data, linesize, c->pix_fmt, AVCOL_RANGE_MPEG, c->width,
                            c->height);
        trial.Send(frame.get(), [](AVPacket*) {});
        trial.Send(nullptr, [](AVPacket*) {});
    } catch (const ToolError& e) {
        av_dict_free(&copy);
        if (e.status == 2) throw;
        throw ToolError(refusal);
    }
}

std::string RateText(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

// .mp4, .mov, .mkv, .webm, .gif: libavformat with one video and maybe one
// audio stream.
class AvSink : public Sink {
  public:
    AvSink(const std::string& path, const Picture& picture, const EncoderSettings& s,
           bool withAudio)
        : path_(path), picture_(picture) {
        std::string ext = Extension(path);
        if (!KnownVideoExtension(ext) && IsStream(path)) ext = "mkv";
        gif_ = ext == "gif";
        const char* muxer = ext == "mp4"    ? "mp4"
                            : ext == "mov"  ? "mov"
                            : ext == "webm" ? "webm"
                            : ext == "gif"  ? "gif"
                                            : "matroska";
        const bool needsSeek = ext == "mp4" || ext == "mov";
        file_ = tool::OutputFile::Prepare(path, s.overwrite, s.inputs, needsSeek);
        avformat_alloc_output_context2(&format_, nullptr, muxer, nullptr);
        if (format_ == nullptr) Fail(path, std::string("FFmpeg has no ") + muxer + " muxer", 1);

        // Video.
        std::string codecName = "libx264";
        if (gif_) {
            codecName = "gif";
        } else if (ext == "webm" || s.codec == "vp9") {
            codecName = "libvpx-vp9";
        } else if (s.codec == "hevc") {
            codecName = "libx265";
        }
        const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
        if (codec == nullptr) Fail(path, "FFmpeg has no " + codecName + " encoder", 1);
        video_ = std::make_unique<Encoder>(codec, path);
        AVCodecContext* c = video_->context();
        c->width = picture.width;
        c->height = picture.height;
        AVRational rate = picture.rate;
        if (gif_ && av_q2d(rate) > 50.0) rate = AVRational{50, 1};  // what GIF's delays can show
        c->time_base = av_inv_q(rate);
        c->framerate = rate;
        c->sample_aspect_ratio = AVRational{1, 1};
        c->pix_fmt = gif_ ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
        if (!gif_) TagColours(c, picture.matrix);
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        const std::string crf = std::to_string(s.crf);
        if (codecName == "libx264" || codecName == "libx265") {
            av_dict_set(&options, "preset", s.preset.c_str(), 0);
            av_dict_set(&options, "crf", crf.c_str(), 0);
            if (codecName == "libx265") av_dict_set(&options, "x265-params", "log-level=error", 0);
        } else if (codecName == "libvpx-vp9") {
            av_dict_set(&options, "crf", crf.c_str(), 0);
            av_dict_set(&options, "b", "0", 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "deadline", "good", 0);
            av_dict_set(&options, "cpu-used", "4", 0);
            c->thread_count = 0;
        }
        const std::string size =
            std::to_string(picture.width) + "x" + std::to_string(picture.height);
        if (av_image_check_size(static_cast<unsigned>(picture.width),
                                static_cast<unsigned>(picture.height), 0, nullptr) < 0) {
            throw ToolError("--size " + size + ": too large for FFmpeg");
        }
        const std::string refusal = "--size " + size + " --fps " + RateText(rate) + ": the " +
                                    codecName + " encoder refuses it";
        if (codecName == "libvpx-vp9") TrialFrame(codec, c, options, path, refusal);
        video_->Open(&options, refusal);
        av_dict_free(&options);
        videoStream_ = avformat_new_stream(format_, nullptr);
        if (videoStream_ == nullptr) throw ToolError("out of memory", 1);
        avcodec_parameters_from_context(videoStream_->codecpar, c);
        videoStream_->time_base = c->time_base;
        videoStream_->avg_frame_rate = rate;

        // The pipeline's frames in the encoder's format (a GIF's graph waits
        // for its palette, SetPalette).
        std::string chain;
        if (gif_) {
            gifRate_ = rate;
        } else if (picture.format != AV_PIX_FMT_YUV420P) {
            chain = ScaleFilter("", nullptr, MatrixName(picture.matrix), 1) + ",format=yuv420p";
        }
        if (!chain.empty()) {
            convert_ = std::make_unique<FilterGraph>(
                "buffer@in0=" +
                    VideoBufferArgs(picture.width, picture.height, picture.format,
                                    av_inv_q(picture.rate), AVRational{1, 1}) +
                    "," + chain + ",buffersink@out",
                1, path);
        }

        // Audio.
        if (withAudio && !gif_) {
            const bool opus = ext == "webm" || ext == "mkv";
            const AVCodec* ac = opus ? avcodec_find_encoder_by_name("libopus")
                                     : avcodec_find_encoder(AV_CODEC_ID_AAC);
            if (ac == nullptr)
                Fail(path, std::string("FFmpeg has no ") + (opus ? "Opus" : "AAC") + " encoder", 1);
            audio_ = std::make_unique<Encoder>(ac, path);
            AVCodecContext* a = audio_->context();
            a->sample_rate = kSampleRate;
            av_channel_layout_default(&a->ch_layout, kChannels);
            a->sample_fmt = ac->sample_fmts != nullptr ? ac->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
            for (const AVSampleFormat* f = ac->sample_fmts;
                 f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f) {
                if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
                    a->sample_fmt = *f;
                    break;
                }
            }
            a->bit_rate = opus ? 128000 : 192000;
            a->time_base = AVRational{1, kSampleRate};
            if (format_->oformat->flags & AVFMT_GLOBALHEADER)
                a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            audio_->Open(nullptr, path + ": the audio encoder refuses 48 kHz stereo");
            audioStream_ = avformat_new_stream(format_, nullptr);
            if (audioStream_ == nullptr) throw ToolError("out of memory", 1);
            avcodec_parameters_from_context(audioStream_->codecpar, a);
            audioStream_->time_base = a->time_base;
            audioConvert_ = std::make_unique<FilterGraph>(
                "abuffer@in0=" + SoundBufferArgs() + ",aformat=sample_fmts=" +
                    av_get_sample_fmt_name(a->sample_fmt) + ",abuffersink@out",
                1, path);
            if (a->frame_size > 0 && !(ac->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
                audioConvert_->SetFrameSize(a->frame_size);
            }
        }

        const int rc = avio_open(&format_->pb, file_->WritePath().c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) Fail(path, "cannot write: " + AvError(rc), 1);
        opened_ = true;
        const int hr = avformat_write_header(format_, nullptr);
        if (hr < 0) Fail(path, "cannot write: " + AvError(hr), 1);
        videoTimeBase_ = c->time_base;
    }

    ~AvSink() override {
        if (opened_) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }

    bool TakesAudio() const override { return audio_ != nullptr; }
    bool NeedsPalette() const override { return gif_; }

    // The whole output's palette (from palettegen over a first pass): every
    // frame is mapped to it by paletteuse, at the rate GIF can show.
    void SetPalette(const AVFrame* palette) override {
        const std::string fps =
            av_cmp_q(gifRate_, picture_.rate) != 0 ? "fps=" + RateText(gifRate_) + "," : "";
        convert_ = std::make_unique<FilterGraph>(
            "buffer@in0=" +
                VideoBufferArgs(picture_.width, picture_.height, picture_.format,
                                av_inv_q(picture_.rate), AVRational{1, 1}) +
                "," + fps + "format=rgb24[v];buffer@in1=" +
                VideoBufferArgs(palette->width, palette->height, palette->format, AVRational{1, 25},
                                AVRational{1, 1}) +
                "[p];[v][p]paletteuse=dither=sierra2_4a,buffersink@out",
            2, path_);
        convert_->Push(1, palette);
        convert_->Push(1, nullptr);
    }

    void Video(const AVFrame* frame) override {
        if (gif_ && convert_ == nullptr) throw ToolError(path_ + ": no palette for the GIF", 1);
        if (convert_ == nullptr) {
            EncodeVideo(frame);
            return;
        }
        convert_->Push(0, frame);
        DrainVideo();
    }

    void Audio(const AVFrame* frame) override {
        if (audio_ == nullptr) return;
        audioConvert_->Push(0, frame);
        DrainAudio();
    }

    void Finish() override {
        if (convert_ != nullptr) {
            convert_->Push(0, nullptr);
            DrainVideo();
        }
        EncodeVideo(nullptr);
        if (audio_ != nullptr) {
            audioConvert_->Push(0, nullptr);
            DrainAudio();
            audio_->Send(nullptr, [&](AVPacket* p) { Write(p, audioStream_, audio_->context()); });
        }
        int rc = av_write_trailer(format_);
        if (rc < 0) Fail(path_, "cannot write: " + AvError(rc), 1);
        avio_flush(format_->pb);
        rc = format_->pb->error;
        if (rc < 0) Fail(path_, "cannot write: " + AvError(rc), 1);
        rc = avio_closep(&format_->pb);
        opened_ = false;
        if (rc < 0) Fail(path_, "cannot write: " + AvError(rc), 1);
    }

    void Commit() override { file_->Commit(); }

  private:
    void DrainVideo() {
        FramePtr out = NewFrame();
        bool ended = false;
        while (convert_->Pull(out.get(), &ended)) {
            out->pict_type = AV_PICTURE_TYPE_NONE;
            EncodeVideo(out.get());
            av_frame_unref(out.get());
        }
    }
    void DrainAudio() {
        FramePtr out = NewFrame();
        bool ended = false;
        while (audioConvert_->Pull(out.get(), &ended)) {
            audio_->Send(out.get(),
                         [&](AVPacket* p) { Write(p, audioStream_, audio_->context()); });
            av_frame_unref(out.get());
        }
    }
    void EncodeVideo(const AVFrame* frame) {
        video_->Send(frame, [&](AVPacket* p) { Write(p, videoStream_, video_->context()); });
    }
    void Write(AVPacket* packet, AVStream* stream, AVCodecContext* c) {
        av_packet_rescale_ts(packet, c->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int rc = av_interleaved_write_frame(format_, packet);
        if (rc < 0) Fail(path_, "cannot write: " + AvError(rc), 1);
    }

    std::string path_;
    Picture picture_;
    bool gif_ = false;
    AVRational gifRate_{25, 1};
    std::unique_ptr<tool::OutputFile> file_;
    AVFormatContext* format_ = nullptr;
    bool opened_ = false;
    std::unique_ptr<Encoder> video_, audio_;
    std::unique_ptr<FilterGraph> convert_, audioConvert_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVRational videoTimeBase_{1, 25};
};

// A descriptor to write an output file through: standard output for "pipe:1",
// else the prepared name (a temporary, or the FIFO or device itself).
int OpenForWriting(const tool::OutputFile& file) {
    const std::string& name = file.WritePath();
    const int fd = name == "pipe:1"
                       ? dup(1)
                       : open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Fail(file.Path(), "cannot write: " + tool::ErrnoText(errno), 1);
    return fd;
}

void CloseWritten(int fd, const std::string& path) {
    if (close(fd) != 0) Fail(path, "cannot write: " + tool::ErrnoText(errno), 1);
}

std::vector<uint8_t> EncodePng(Encoder* png, const AVFrame* frame, const std::string& path) {
    std::vector<uint8_t> bytes;
    png->Send(frame, [&](AVPacket* p) { bytes.insert(bytes.end(), p->data, p->data + p->size); });
    (void)path;
    return bytes;
}

std::unique_ptr<Encoder> OpenPngEncoder(int width, int height, const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) Fail(path, "FFmpeg has no PNG encoder", 1);
    auto png = std::make_unique<Encoder>(codec, path);
    png->context()->width = width;
    png->context()->height = height;
    png->context()->pix_fmt = AV_PIX_FMT_RGB24;
    png->context()->time_base = AVRational{1, 25};
    png->Open(nullptr, "--size " + std::to_string(width) + "x" + std::to_string(height) +
                           ": the PNG encoder refuses it");
    return png;
}

// A sink that writes packed RGB pictures of one layout: the pipeline's
// frames converted to it first unless they are in it already.
class PackedRgbSink : public Sink {
  public:
    void Video(const AVFrame* frame) override {
        if (convert_ == nullptr) {
            WriteFrame(frame);
            return;
        }
        convert_->Push(0, frame);
        FramePtr out = NewFrame();
        bool ended = false;
        while (convert_->Pull(out.get(), &ended)) {
            WriteFrame(out.get());
            av_frame_unref(out.get());
        }
    }

  protected:
    PackedRgbSink(const Picture& picture, AVPixelFormat format, const std::string& path) {
        if (picture.format == format) return;
        convert_ = std::make_unique<FilterGraph>(
            "buffer@in0=" +
                VideoBufferArgs(picture.width, picture.height, picture.format,
                                av_inv_q(picture.rate), AVRational{1, 1}) +
                "," + ScaleFilter("", MatrixName(picture.matrix), nullptr, 1) +
                ",format=" + av_get_pix_fmt_name(format) + ",buffersink@out",
            1, path);
    }
    virtual void WriteFrame(const AVFrame* frame) = 0;

  private:
    std::unique_ptr<FilterGraph> convert_;
};

// DIR/%04d.png: one PNG a frame, numbered from 1.
class PngSequenceSink : public PackedRgbSink {
  public:
    PngSequenceSink(const std::string& path, const Picture& picture, const EncoderSettings& s)
        : PackedRgbSink(picture, AV_PIX_FMT_RGB24, path), path_(path) {
        files_ = tool::FrameSequence::Prepare(path, s.overwrite, s.inputs);
        png_ = OpenPngEncoder(picture.width, picture.height, path);
    }
    void Finish() override {}
    void Commit() override { files_->Commit(); }

  private:
    void WriteFrame(const AVFrame* frame) override {
        const std::vector<uint8_t> bytes = EncodePng(png_.get(), frame, path_);
        ++number_;
        tool::WriteWholeFile(files_->FramePath(number_), bytes.data(), bytes.size(),
                             files_->FinalPath(number_));
    }

    std::string path_;
    std::unique_ptr<tool::FrameSequence> files_;
    std::unique_ptr<Encoder> png_;
    int number_ = 0;
};

// The first pass of a GIF: palettegen's statistics over every frame of the
// output, kept as the palette picture (nothing is written).
class PaletteSink : public Sink {
  public:
    explicit PaletteSink(const Picture& picture)
        : graph_(
              "buffer@in0=" +
                  VideoBufferArgs(picture.width, picture.height, picture.format,
                                  av_inv_q(picture.rate), AVRational{1, 1}) +
                  ",format=rgb24,palettegen=stats_mode=full:reserve_transparent=0,buffersink@out",
              1, "the GIF's palette") {}
    void Video(const AVFrame* frame) override { graph_.Push(0, frame); }
    void Finish() override {
        graph_.Push(0, nullptr);
        bool ended = false;
        palette_ = NewFrame();
        if (!graph_.Pull(palette_.get(), &ended)) throw ToolError("palettegen made no palette", 1);
    }
    void Commit() override {}
    const AVFrame* Palette() const override { return palette_.get(); }

  private:
    FilterGraph graph_;
    FramePtr palette_;
};

// All frames back to back as BGR24, rows unpadded, top row first.
class RawSink : public PackedRgbSink {
  public:
    RawSink(const std::string& path, const Picture& picture, const EncoderSettings& s)
        : PackedRgbSink(picture, AV_PIX_FMT_BGR24, path), path_(path), picture_(picture) {
        file_ = tool::OutputFile::Prepare(path, s.overwrite, s.inputs, false);
        fd_ = OpenForWriting(*file_);
    }
    ~RawSink() override {
        if (fd_ >= 0) close(fd_);
    }
    void Finish() override {
        const int fd = fd_;
        fd_ = -1;
        CloseWritten(fd, path_);
    }
    void Commit() override { file_->Commit(); }

  private:
    // One write a frame: the rows packed together.
    void WriteFrame(const AVFrame* frame) override {
        const size_t row = static_cast<size_t>(frame->width) * 3;
        packed_.resize(row * static_cast<size_t>(frame->height));
        for (int y = 0; y < frame->height; ++y) {
            std::memcpy(packed_.data() + row * static_cast<size_t>(y),
                        frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], row);
        }
        tool::WriteAll(fd_, packed_.data(), packed_.size(), path_);
    }
    std::string path_;
    Picture picture_;
    std::unique_ptr<tool::OutputFile> file_;
    int fd_ = -1;
    std::vector<uint8_t> packed_;
};

}  // namespace

OutputKind KindOfOutput(const std::string& path) {
    if (path.empty()) throw ToolError("--output: empty file name");
    const std::string ext = Extension(path);
    if (!KnownVideoExtension(ext) && !IsPattern(path) && IsStream(path)) return OutputKind::kVideo;
    if (IsPattern(path)) {
        if (ext != "png" || !GoodPattern(path)) {
            throw ToolError("--output " + path +
                            ": a frame sequence is a .png name with one %d, such as DIR/%04d.png");
        }
        return OutputKind::kPngSequence;
    }
    if (ext == "mp4" || ext == "mov" || ext == "mkv" || ext == "webm") return OutputKind::kVideo;
    if (ext == "gif") return OutputKind::kGif;
    throw ToolError(
        "--output " + path +
        ": expected .mp4, .mov, .mkv, .webm, .gif, a DIR/%04d.png sequence, - or a FIFO "
        "or device (Matroska)");
}

AVPixelFormat FormatForOutput(const std::string& path) {
    switch (KindOfOutput(path)) {
        case OutputKind::kVideo:
            return AV_PIX_FMT_YUV420P;
        case OutputKind::kPngSequence:
            return AV_PIX_FMT_RGB24;
        default:
            return AV_PIX_FMT_BGR24;
    }
}

void EncodedSize(const std::string& path, int* width, int* height) {
    if (KindOfOutput(path) == OutputKind::kVideo) {
        *width += *width & 1;
        *height += *height & 1;
    }
}

std::unique_ptr<Sink> OpenSink(const std::string& path, const Picture& picture,
                               const EncoderSettings& settings, bool withAudio) {
    if (KindOfOutput(path) == OutputKind::kPngSequence) {
        return std::make_unique<PngSequenceSink>(path, picture, settings);
    }
    return std::make_unique<AvSink>(path, picture, settings, withAudio);
}

std::unique_ptr<Sink> OpenPaletteSink(const Picture& picture) {
    return std::make_unique<PaletteSink>(picture);
}

std::unique_ptr<Sink> OpenRawSink(const std::string& path, const Picture& picture,
                                  const EncoderSettings& settings) {
    return std::make_unique<RawSink>(path, picture, settings);
}

PngFile::PngFile(const std::string& path, const EncoderSettings& settings) : path_(path) {
    file_ = tool::OutputFile::Prepare(path, settings.overwrite, settings.inputs, false);
}

void PngFile::Write(const Image& image) {
    auto png = OpenPngEncoder(image.width, image.height, path_);
    FramePtr frame = NewFrame();
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = image.width;
    frame->height = image.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw ToolError("out of memory", 1);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = image.Row(y);
        uint8_t* dst = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < image.width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    std::vector<uint8_t> bytes = EncodePng(png.get(), frame.get(), path_);
    const std::vector<uint8_t> tail = EncodePng(png.get(), nullptr, path_);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const int fd = OpenForWriting(*file_);
    try {
        tool::WriteAll(fd, bytes.data(), bytes.size(), path_);
    } catch (...) {
        close(fd);
        throw;
    }
    CloseWritten(fd, path_);
}

void PngFile::Commit() { file_->Commit(); }

}  // namespace cli
