#include "tools/quorvandine/picture_filter.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include "tools/common/tool_error.h"
#include "tools/quorvandine/scale.h"

namespace cli {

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

// What a picture graph is built for.
std::string PictureKind(const AVFrame& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
           std::to_string(f.format) + " " + std::to_string(f.sample_aspect_ratio.num) + ":" +
           std::to_string(f.sample_aspect_ratio.den);
}

}  // namespace

PictureFilter::PictureFilter(const Clip& clip, const OutputFormat& picture, int64_t frames,
                             ImageSpans images, Take take)
    : clip_(clip),
      picture_(picture),
      images_(images),
      take_(std::move(take)),
      wanted_(frames),
      timing_([this](const AVFrame& frame) { return TimingGraph(frame); }, PictureKind,
              [this](FramePtr frame) { return TakeUpright(std::move(frame)); }) {}

bool PictureFilter::Push(const AVFrame& frame) { return timing_.Push(frame); }

void PictureFilter::End(int64_t pts) { timing_.End(pts); }

// The timing, which keeps state and changes no pixel: deinterlaced, at the
// output rate from the next frame's time on, upright.
std::string PictureFilter::Timing() const {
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
std::string PictureFilter::Fitting(const AVFrame& f, AVPixelFormat format) const {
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

std::unique_ptr<FilterGraph> PictureFilter::TimingGraph(const AVFrame& f) const {
    return std::make_unique<FilterGraph>(
        "buffer@in0=" +
            VideoBufferArgs(f.width, f.height, f.format, clip_.Measured().timeBase,
                            SarOf(f, clip_.Measured().sar)) +
            "," + Timing() + ",buffersink@out",
        1, clip_.Name());
}

FramePtr PictureFilter::Fitted(FitGraph* fit, const AVFrame& f, AVPixelFormat format) {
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
        throw tool::ToolError(clip_.Name() + ": a picture was not converted", 1);
    }
    return out;
}

// An upright picture at the output rate to deliver as frame number delivered_:
// fitted into the output's format, and into the plug-in's 24-bit frame when it
// is one of those asked for, or rides beside it (OutputFormat::bgrBeside). A
// picture repeated (by the rate's conversion, or held) is fitted once.
ClipPicture PictureFilter::Deliverable(FramePtr upright) {
    if (held_ == nullptr || held_->data[0] != upright->data[0]) {
        heldPicture_ = Fitted(&fitPicture_, *upright, picture_.format);
        heldImage_ = Image();
        held_ = std::move(upright);
    }
    const bool image = images_.Has(delivered_);
    if ((image || picture_.bgrBeside) && heldImage_.width == 0) {
        heldImage_ = Image::FromFrame(picture_.format == AV_PIX_FMT_BGR24
                                          ? CloneFrame(heldPicture_.get())
                                          : Fitted(&fitImage_, *held_, AV_PIX_FMT_BGR24));
    }
    ClipPicture d;
    d.picture = CloneFrame(heldPicture_.get());
    d.picture->pts = delivered_;
    if (image) d.image = heldImage_;
    if (picture_.bgrBeside) AttachBgr(d.picture.get(), heldImage_.Frame(delivered_));
    ++delivered_;
    return d;
}

bool PictureFilter::TakeUpright(FramePtr frame) {
    if (delivered_ >= wanted_) return false;
    if (!take_(Deliverable(std::move(frame)))) {
        delivered_ = wanted_;  // the frames are no longer wanted
        return false;
    }
    return delivered_ < wanted_;
}

void PictureFilter::HoldLast() {
    if (delivered_ < wanted_ && held_ == nullptr) {
        throw tool::ToolError(clip_.Name() + ": none of its pictures can be decoded", 1);
    }
    while (delivered_ < wanted_) {
        if (!take_(Deliverable(CloneFrame(held_.get())))) return;
    }
}

}  // namespace cli
