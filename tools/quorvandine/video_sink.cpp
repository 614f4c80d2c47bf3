// A video file (.mp4, .mov, .mkv, .webm, or Matroska written in place): libavformat
// with one video stream (H.264, HEVC or VP9 in yuv420p, tagged with the matrix the
// frames were converted with) and, when the join has sound, one audio stream (AAC or
// Opus, 48 kHz stereo).
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include "tools/common/ff_error.h"
#include "tools/quorvandine/encoder.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/muxer.h"
#include "tools/quorvandine/sinks.h"
#include "tools/quorvandine/sound_format.h"

namespace cli {
namespace {

using tool::AvError;
using tool::ToolError;

// Any matrix but BT.709 gets the SMPTE 170M primaries and transfer, so supporting a third one
// means adding a branch here.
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

// The encoder's options: x264/x265 crf and preset; VP9 crf with -b:v 0.
AVDictionary* CodecOptions(const std::string& codec, const EncoderSettings& s, AVCodecContext* c) {
    // The caller owns the dictionary and must free it. A codec matched by no branch gets null,
    // which leaves the encoder at its defaults.
    AVDictionary* options = nullptr;
    const std::string crf = std::to_string(s.crf);
    if (codec == "libx264" || codec == "libx265") {
        av_dict_set(&options, "preset", s.preset.c_str(), 0);
        av_dict_set(&options, "crf", crf.c_str(), 0);
        if (codec == "libx265") av_dict_set(&options, "x265-params", "log-level=error", 0);
    } else if (codec == "libvpx-vp9") {
        av_dict_set(&options, "crf", crf.c_str(), 0);
        // With a bit rate of 0, libvpx treats crf as constant quality; otherwise the rate would
        // cap it.
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", "4", 0);
        c->thread_count = 0;
    }
    return options;
}

// Pictures go straight to the video encoder; sound first passes through audioConvert_, which gives
// it the sample format and frame size the audio encoder takes. Both encoders' packets meet in
// muxer_. audio_ stays null when the output has no sound, and the audio paths test for that.
class VideoSink : public Sink {
  public:
    // Takes the file out of `out`, leaving out->file null. The muxer starts last because
    // libavformat needs all streams added before the header is written.
    VideoSink(PlannedOutput* out, const OutputFormat& picture, const EncoderSettings& s,
              bool withAudio)
        : desc_(out->desc),
          path_(out->desc.path),
          file_(std::move(out->file)),
          muxer_(desc_.muxer, path_) {
        OpenVideo(picture, s);
        if (withAudio && !desc_.audioCodec.empty()) OpenAudio();
        muxer_.Start(file_->WritePath());
    }

    // Every picture comes as yuv420p: the pipeline's format whenever there is
    // a video output among the outputs (outputs.cpp).
    void Video(const AVFrame* frame) override { EncodeVideo(frame); }

    // A null frame marks the end of the sound: the converter then gives up what it still holds.
    void Audio(const AVFrame* frame) override {
        if (audio_ == nullptr) return;
        audioConvert_->Push(0, frame);
        audioConvert_->Drain([&](AVFrame* f) { EncodeAudio(f); });
    }

    // The order matters: the converter's remainder has to reach the audio encoder before the null
    // frame that ends it, and both encoders still give packets while flushing, so the muxer
    // finishes last.
    void Finish() override {
        EncodeVideo(nullptr);
        if (audio_ != nullptr) {
            Audio(nullptr);
            EncodeAudio(nullptr);
        }
        muxer_.Finish();
    }

    void Commit() override { file_->Commit(); }

  private:
    void OpenVideo(const OutputFormat& picture, const EncoderSettings& s) {
        const AVCodec* codec = FindEncoder(desc_.videoCodec, path_);
        video_ = std::make_unique<Encoder>(codec, path_);
        AVCodecContext* c = video_->context();
        c->width = picture.width;
        c->height = picture.height;
        // One tick lasts one picture: a rate of 30000/1001 gives a time base of 1001/30000.
        c->time_base = av_inv_q(picture.rate);
        c->framerate = picture.rate;
        c->sample_aspect_ratio = AVRational{1, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        TagColours(c, picture.matrix);
        // Containers such as MP4 keep the codec headers once, outside the packets. The flag has to
        // be set before the encoder opens to have an effect.
        if (muxer_.context()->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const std::string refusal =
            Refusal(desc_, desc_.videoCodec, picture.width, picture.height, picture.rate, s);
        if (av_image_check_size(static_cast<unsigned>(picture.width),
                                static_cast<unsigned>(picture.height), 0, nullptr) < 0) {
            throw ToolError(refusal + ": too large for FFmpeg");
        }
        // Open gets the dictionary's address because libavcodec replaces it with the entries it
        // did not use. Whatever is left is freed on both ways out, including when the trial or
        // Open throws.
        AVDictionary* options = CodecOptions(desc_.videoCodec, s, c);
        try {
            if (desc_.videoCodec == "libvpx-vp9") TrialFrame(codec, c, options, path_, refusal);
            video_->Open(&options, refusal);
        } catch (...) {
            av_dict_free(&options);
            throw;
        }
        av_dict_free(&options);
        // Added only once the encoder is open, when its context holds the final parameters and any
        // global header.
        videoStream_ = muxer_.AddStream(c);
        videoStream_->avg_frame_rate = picture.rate;
    }

    void OpenAudio() {
        const AVCodec* ac = FindEncoder(desc_.audioCodec, path_);
        audio_ = std::make_unique<Encoder>(ac, path_);
        AVCodecContext* a = audio_->context();
        a->sample_rate = kSampleRate;
        av_channel_layout_default(&a->ch_layout, kChannels);
        // Starts from the encoder's first listed format, then prefers the first float one, as the
        // mix is float already: a list of S16, FLT ends at FLT. An encoder that lists none gets
        // FLTP.
        a->sample_fmt = ac->sample_fmts != nullptr ? ac->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        for (const AVSampleFormat* f = ac->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE;
             ++f) {
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
                a->sample_fmt = *f;
                break;
            }
        }
        a->bit_rate = desc_.audioCodec == "libopus" ? 128000 : 192000;
        a->time_base = AVRational{1, kSampleRate};
        if (muxer_.context()->oformat->flags & AVFMT_GLOBALHEADER)
            a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        audio_->Open(nullptr, desc_.Named() + ": the audio encoder refuses 48 kHz stereo");
        audioStream_ = muxer_.AddStream(a);
        // Only the sample format changes here; the encoder was set to the mix's own rate and
        // channel count.
        audioConvert_ = std::make_unique<FilterGraph>(
            "abuffer@in0=" + SoundBufferArgs() + ",aformat=sample_fmts=" +
                av_get_sample_fmt_name(a->sample_fmt) + ",abuffersink@out",
            1, path_);
        // frame_size is known only after Open. An encoder with a fixed size takes no other except
        // for the last frame, so with 1024 a frame of 1600 samples goes on as 1024 and the other
        // 576 wait for more sound.
        if (a->frame_size > 0 && !(ac->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
            audioConvert_->SetFrameSize(a->frame_size);
        }
    }

    // A null frame flushes the encoder. The encoder's time base goes along with each packet
    // because libavformat may choose a different one for the stream when it writes the header.
    void EncodeVideo(const AVFrame* frame) {
        video_->Send(frame, [&](AVPacket* p) {
            muxer_.Write(p, videoStream_, video_->context()->time_base);
        });
    }
    void EncodeAudio(const AVFrame* frame) {
        audio_->Send(frame, [&](AVPacket* p) {
            muxer_.Write(p, audioStream_, audio_->context()->time_base);
        });
    }

    // Members are initialised in this order, and muxer_ is built from desc_ and path_, so those
    // two must stay above it.
    OutputDesc desc_;
    std::string path_;
    std::unique_ptr<tool::OutputFile> file_;
    Muxer muxer_;
    std::unique_ptr<Encoder> video_, audio_;
    std::unique_ptr<FilterGraph> audioConvert_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
};

}  // namespace

// Uses up out->file, so one PlannedOutput can open one sink. Throws ToolError when the picture is
// too large for FFmpeg.
std::unique_ptr<Sink> OpenVideoSink(PlannedOutput* out, const OutputFormat& picture,
                                    const EncoderSettings& settings, bool withAudio) {
    return std::make_unique<VideoSink>(out, picture, settings, withAudio);
}

}  // namespace cli
