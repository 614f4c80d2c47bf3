#include "tools/quorvandine/reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include "tools/common/tool_error.h"
#include "tools/quorvandine/clips.h"
#include "tools/quorvandine/messages.h"
#include "tools/quorvandine/scale.h"
#include "tools/quorvandine/segmented_graph.h"
#include "tools/quorvandine/sound_format.h"

namespace cli {

using tool::ToolError;

namespace {

// The size a picture shown as shownW x shownH is scaled to before --fit pads
// or crops it into the output, rounded as ffmpeg's force_original_aspect_ratio
// rounds.
void FittedSize(int64_t shownW, int64_t shownH, const OutputFormat& p, int* w, int* h) {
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

AVRational SarOf(const AVFrame& f, AVRational fallback) {
    const AVRational sar = f.sample_aspect_ratio;
    return sar.num > 0 && sar.den > 0 ? sar : fallback;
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

}  // namespace

// The picture chain for frames like `f`, in two parts. The timing, which keeps
// state and changes no pixel: deinterlaced, at the output rate from the next
// frame's time on, upright.
std::string ClipReader::Timing(const AVFrame& /*f*/) const {
    const OutputFormat& p = picture_;
    std::string c;
    auto add = [&c](const std::string& filter) { c += (c.empty() ? "" : ",") + filter; };
    if (clip_.Measured().interlaced) add("bwdif=mode=send_frame:deint=interlaced");
    add("fps=" + std::to_string(p.rate.num) + "/" + std::to_string(p.rate.den) +
        ":start_time=" + Decimal(static_cast<double>(delivered_) * p.rate.den / p.rate.num));
    if (!clip_.Measured().upright.empty()) add(clip_.Measured().upright);
    return c;
}

// Then the fitting of one upright picture like `f`, which keeps none: alpha over
// black, fitted to the output size by the shape it is shown in, in `format`
// (the output's matrix for YUV). The plug-in's 24-bit frames are always made
// by this from the clip's own picture, whatever format the outputs take.
std::string ClipReader::Fitting(const AVFrame& f, AVPixelFormat format) const {
    const OutputFormat& p = picture_;
    std::string c;
    auto add = [&c](const std::string& filter) { c += (c.empty() ? "" : ",") + filter; };
    const AVPixelFormat source = static_cast<AVPixelFormat>(f.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
    if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        add("format=gbrap|yuva444p|yuva420p,premultiply=inplace=1");
    }
    const bool rgbSource = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB);
    const bool sideways = clip_.Measured().sideways;
    AVColorSpace in = f.colorspace == AVCOL_SPC_UNSPECIFIED
                          ? MatrixForHeight(sideways ? f.width : f.height)
                          : f.colorspace;
    if (in == AVCOL_SPC_BT470BG) in = AVCOL_SPC_SMPTE170M;
    const AVRational sar = sideways ? av_inv_q(clip_.Measured().sar) : clip_.Measured().sar;
    int64_t shownW = 0, shownH = 0;
    ShownSize(f.width, f.height, SarOf(f, sar), 0, &shownW, &shownH);
    int w = 0, h = 0;
    FittedSize(shownW, shownH, p, &w, &h);
    const bool same = f.width == p.width && f.height == p.height && w == p.width && h == p.height &&
                      source == format && (rgbSource || in == p.matrix);
    if (!same) {
        const char* matrix = in == AVCOL_SPC_BT709       ? "bt709"
                             : in == AVCOL_SPC_SMPTE170M ? "bt601"
                                                         : "auto";
        add(ScaleFilter(std::to_string(w) + ":" + std::to_string(h), matrix, MatrixName(p.matrix),
                        format, ScaleThreads(std::max(w, f.width), std::max(h, f.height))));
        const std::string size = std::to_string(p.width) + ":" + std::to_string(p.height);
        if (w != p.width || h != p.height) {
            add(p.fit == Fit::kPad ? "pad=" + size + ":(ow-iw)/2:(oh-ih)/2:black" : "crop=" + size);
        }
    }
    add("setsar=1");
    add(std::string("format=") + av_get_pix_fmt_name(format));
    return c;
}

std::unique_ptr<FilterGraph> ClipReader::PictureGraph(const AVFrame& f) const {
    return std::make_unique<FilterGraph>(
        "buffer@in0=" +
            VideoBufferArgs(f.width, f.height, f.format, clip_.Measured().timeBase,
                            SarOf(f, clip_.Measured().sar)) +
            "," + Timing(f) + ",buffersink@out",
        1, clip_.Name());
}

FramePtr ClipReader::Fitted(FitGraph* fit, const AVFrame& f, AVPixelFormat format) {
    const std::string kind = PictureKind(f);
    if (fit->graph == nullptr || fit->kind != kind) {
        fit->graph = std::make_unique<FilterGraph>(
            "buffer@in0=" +
                VideoBufferArgs(f.width, f.height, f.format, av_inv_q(picture_.rate),
                                f.sample_aspect_ratio) +
                "," + Fitting(f, format) + ",buffersink@out",
            1, clip_.Name());
        fit->kind = kind;
    }
    fit->graph->Push(0, &f);
    FramePtr out = NewFrame();
    bool ended = false;
    if (!fit->graph->Pull(out.get(), &ended)) {
        throw ToolError(clip_.Name() + ": a picture was not converted", 1);
    }
    return out;
}

// The sound of frames like `f` made into the output's, from where the sound
// taken so far ends: gaps filled and overlaps cut by their times (async), as
// ffmpeg's aresample does.
std::unique_ptr<FilterGraph> ClipReader::SoundGraph(const AVFrame& f) const {
    return std::make_unique<FilterGraph>(
        "abuffer@in0=time_base=" + std::to_string(clip_.Measured().audioBase.num) + "/" +
            std::to_string(clip_.Measured().audioBase.den) +
            ":sample_rate=" + std::to_string(f.sample_rate) +
            ":sample_fmt=" + av_get_sample_fmt_name(static_cast<AVSampleFormat>(f.format)) +
            ":channel_layout=" + LayoutName(f.ch_layout) + ",aresample=" +
            std::to_string(kSampleRate) + ":async=1:first_pts=" + std::to_string(samples_) + "," +
            SoundFormatFilter() + ",abuffersink@out",
        1, clip_.Name() + ": its sound");
}

ClipReader::ClipReader(const Clip& clip, const OutputFormat& picture, int64_t frames, bool audio,
                       ImageSpans images)
    : clip_(clip), picture_(picture), images_(images), wanted_(frames) {
    wantedSamples_ = audio && clip.HasAudio() ? SamplesFor(frames, picture.rate) : 0;
    if (wantedSamples_ == 0) EndSound();
    Naming(clip.Name(), [&] {
        thread_ = std::thread([this] {
            try {
                Naming(clip_.Name(), [this] {
                    if (clip_.Measured().builtin >= 0) {
                        ReadGenerated();
                    } else {
                        OpenSource();
                        Read();
                    }
                });
            } catch (...) {
                error_ = std::current_exception();
            }
            pictures_.Close();
            EndSound();
        });
    });
}

ClipReader::~ClipReader() {
    source_.stop = true;  // a read under way (a slow input) ends at its next read
    pictures_.Close();
    sound_.Close();
    if (thread_.joinable()) thread_.join();
}

// The file again, from the start, with the decoders the job needs. It was
// measured before any work: a file that no longer opens as it did is a
// failure of the run.
void ClipReader::OpenSource() {
    FileState measured = clip_.Measured().file;
    OpenFile(clip_.Path(), clip_.Name(), &source_, OpenedFor::kReading, &measured);
    AVFormatContext* f = source_.format;
    auto same = [f](int i, int codec) {
        return i >= 0 && i < static_cast<int>(f->nb_streams) &&
               f->streams[i]->codecpar->codec_id == codec;
    };
    if (!same(clip_.Measured().video, clip_.Measured().videoCodec) ||
        (clip_.Measured().audio >= 0 &&
         !same(clip_.Measured().audio, clip_.Measured().audioCodec))) {
        throw ToolError(clip_.Name() + ": changed since it was measured", 1);
    }
    source_.video = OpenDecoder(f->streams[clip_.Measured().video], clip_.Name());
    if (wantedSamples_ > 0) {
        source_.audio = OpenDecoder(f->streams[clip_.Measured().audio], clip_.Name());
    }
    for (int i = 0; i < static_cast<int>(f->nb_streams); ++i) {
        const bool used = i == clip_.Measured().video ||
                          (i == clip_.Measured().audio && source_.audio != nullptr);
        if (!used) f->streams[i]->discard = AVDISCARD_ALL;
    }
}

void ClipReader::EndSound() { sound_.Close(); }

FramePtr ClipReader::NextPicture(Image* image) {
    Delivered d;
    if (!pictures_.Pop(&d)) {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(error_);
        return nullptr;
    }
    *image = std::move(d.image);
    return std::move(d.picture);
}

// An upright picture at the output rate to deliver as frame number delivered_:
// fitted into the output's format, and into the plug-in's 24-bit frame when it
// is one of those asked for, or rides beside it (OutputFormat::bgrBeside). A picture
// repeated (by the rate's conversion, or held) is fitted once.
ClipReader::Delivered ClipReader::Deliverable(FramePtr source) {
    if (held_ == nullptr || held_->data[0] != source->data[0]) {
        heldPicture_ = Fitted(&fitPicture_, *source, picture_.format);
        heldImage_ = Image();
        held_ = std::move(source);
    }
    const bool image = images_.Has(delivered_);
    if ((image || picture_.bgrBeside) && heldImage_.width == 0) {
        heldImage_ = Image::FromFrame(picture_.format == AV_PIX_FMT_BGR24
                                          ? CloneFrame(heldPicture_.get())
                                          : Fitted(&fitImage_, *held_, AV_PIX_FMT_BGR24));
    }
    Delivered d;
    d.picture = CloneFrame(heldPicture_.get());
    d.picture->pts = delivered_;
    if (image) d.image = heldImage_;
    if (picture_.bgrBeside) AttachBgr(d.picture.get(), heldImage_.Frame(delivered_));
    ++delivered_;
    return d;
}

FramePtr ClipReader::NextAudio(bool wait) {
    FramePtr f;
    if (wait ? sound_.Pop(&f) : sound_.TryPop(&f)) return f;
    return nullptr;
}

bool ClipReader::TakePicture(FramePtr frame) {
    if (delivered_ >= wanted_) return false;
    if (!pictures_.Push(Deliverable(std::move(frame)))) {
        delivered_ = wanted_;  // the reader is no longer wanted
        return false;
    }
    return delivered_ < wanted_;
}

// A clip that decodes to fewer pictures than asked for holds its last one.
void ClipReader::HoldLastPicture() {
    if (delivered_ < wanted_ && held_ == nullptr) {
        throw ToolError(clip_.Name() + ": none of its pictures can be decoded", 1);
    }
    while (delivered_ < wanted_) {
        if (!pictures_.Push(Deliverable(CloneFrame(held_.get())))) return;
    }
}

bool ClipReader::TakeSound(FramePtr frame) {
    const int64_t left = wantedSamples_ - samples_;
    if (left <= 0) return false;
    if (frame->nb_samples > left) frame->nb_samples = static_cast<int>(left);
    frame->pts = samples_;
    samples_ += frame->nb_samples;
    const bool more = samples_ < wantedSamples_;
    if (!sound_.Push(std::move(frame))) return false;
    if (!more) EndSound();
    return more;
}

void ClipReader::Read() {
    AVFormatContext* f = source_.format;
    SegmentedGraph pictures([this](const AVFrame& frame) { return PictureGraph(frame); },
                            PictureKind,
                            [this](FramePtr frame) { return TakePicture(std::move(frame)); });
    SegmentedGraph sound([this](const AVFrame& frame) { return SoundGraph(frame); }, SoundKind,
                         [this](FramePtr frame) { return TakeSound(std::move(frame)); });
    const int64_t start = clip_.Measured().start;
    const int64_t soundShift =
        av_rescale_q(start, clip_.Measured().timeBase, clip_.Measured().audioBase);
    auto picture = [&pictures](const AVFrame& frame) { return pictures.Push(frame); };
    auto samples = [&sound](const AVFrame& frame) { return sound.Push(frame); };
    bool picturesDone = wanted_ == 0, soundDone = source_.audio == nullptr;
    PacketPtr packet = NewPacket();
    while ((!picturesDone || !soundDone) && av_read_frame(f, packet.get()) >= 0) {
        if (packet->stream_index == clip_.Measured().video && !picturesDone) {
            Decode(source_.video, packet.get(), start, picture);
            picturesDone = pictures.Done();
        } else if (packet->stream_index == clip_.Measured().audio && !soundDone) {
            Decode(source_.audio, packet.get(), soundShift, samples);
            soundDone = sound.Done();
        }
        av_packet_unref(packet.get());
    }
    if (!picturesDone) {
        Decode(source_.video, nullptr, start, picture);
        // The last picture lasts to the clip's end, and at least one output
        // frame: a photo's one picture is shorter than a frame at a low rate.
        const int64_t frame =
            av_rescale_q_rnd(1, av_inv_q(picture_.rate), clip_.Measured().timeBase, AV_ROUND_UP);
        pictures.End(std::max(clip_.Measured().end - start, frame));
    }
    if (!soundDone) {
        Decode(source_.audio, nullptr, soundShift, samples);
        sound.End(AV_NOPTS_VALUE);
    }
    HoldLastPicture();
}

// A built-in clip: its tone first (a few frames of sound, which the queue
// holds), then its pictures, drawn.
void ClipReader::ReadGenerated() {
    if (wantedSamples_ > 0) {
        FilterGraph tone(
            "sine=frequency=" + std::string(clip_.Measured().builtin == 0 ? "440" : "660") +
                ":sample_rate=" + std::to_string(kSampleRate) + "," + SoundFormatFilter() +
                ",abuffersink@out",
            0, clip_.Name());
        for (;;) {
            FramePtr frame = NewFrame();
            bool ended = false;
            if (!tone.Pull(frame.get(), &ended) || !TakeSound(std::move(frame))) break;
        }
    }
    SegmentedGraph pictures([this](const AVFrame& frame) { return PictureGraph(frame); },
                            PictureKind,
                            [this](FramePtr frame) { return TakePicture(std::move(frame)); });
    // Its 4 s in a join; as long as it is asked for alone (--transition-only).
    const int64_t drawn = std::max(kBuiltinFrames, wanted_);
    Image image;
    for (int64_t n = 0; n < drawn && !pictures.Done(); ++n) {
        image.Prepare(clip_.Width(), clip_.Height());
        DrawBuiltin(clip_.Measured().builtin, static_cast<int>(n), &image);
        pictures.Push(*image.Frame(n));
    }
    if (!pictures.Done()) pictures.End(drawn);
    HoldLastPicture();
}

}  // namespace cli
