// Which sink serves which planned output, and the words a refusal uses.
#include "tools/quorvandine/sinks.h"

#include "tools/quorvandine/messages.h"

namespace cli {
namespace {

// A sink whose failures for want of memory or threads name its output; with
// bgr, one of packed RGB, opened for the plug-in's 24-bit frames: it is handed
// those, the frames rendered as they are and every other picture's from beside
// it, never a conversion of the pipeline's format.
class NamedSink : public Sink {
  public:
    NamedSink(std::unique_ptr<Sink> sink, const std::string& name, bool bgr)
        : sink_(std::move(sink)), name_(name), bgr_(bgr) {}
    void Video(const AVFrame* frame) override {
        Naming(name_, [&] {
            // A frame already in BGR24 serves directly, so nothing has to ride beside it.
            if (!bgr_ || frame->format == AV_PIX_FMT_BGR24) {
                sink_->Video(frame);
                return;
            }
            const AVFrame* beside = AttachedBgr(frame);
            if (beside == nullptr) throw tool::ToolError(name_ + ": internal: no 24-bit frame", 1);
            // The attached picture is const here, so the pipeline frame's pts is set on a clone,
            // and the attached one's own pts never counts.
            FramePtr bgr = CloneFrame(beside);
            bgr->pts = frame->pts;
            sink_->Video(bgr.get());
        });
    }
    void Audio(const AVFrame* frame) override {
        Naming(name_, [&] { sink_->Audio(frame); });
    }
    bool TakesRendered() const override { return bgr_; }
    void Rendered(const Image& image, int64_t pts) override {
        // Goes to the inner sink's Video, because Sink's default Rendered drops the picture; the
        // wrapper alone knows the difference between the two.
        Naming(name_, [&] { sink_->Video(image.Frame(pts).get()); });
    }
    // The palette calls are passed on as well, since Sink's defaults would answer that no palette
    // is needed and ignore one that is set.
    bool NeedsPalette() const override { return sink_->NeedsPalette(); }
    void SetPalette(const AVFrame* palette) override {
        Naming(name_, [&] { sink_->SetPalette(palette); });
    }
    const AVFrame* Palette() const override { return sink_->Palette(); }
    void Finish() override {
        Naming(name_, [&] { sink_->Finish(); });
    }
    void Commit() override { sink_->Commit(); }

  private:
    std::unique_ptr<Sink> sink_;
    std::string name_;
    bool bgr_;
};

// Has to agree with the cases of OpenSink that pass bgr: a kind listed in only one of the two
// would be opened for one format and handed another.
bool PackedRgb(OutputKind kind) {
    return kind == OutputKind::kGif || kind == OutputKind::kPngSequence || kind == OutputKind::kRaw;
}

std::unique_ptr<Sink> OpenSink(PlannedOutput* out, const OutputFormat& picture,
                               const EncoderSettings& settings, bool withAudio) {
    // Only the pixel format differs from the pipeline's; size, rate and the rest stay as planned.
    OutputFormat bgr = picture;
    bgr.format = AV_PIX_FMT_BGR24;
    switch (out->desc.kind) {
        case OutputKind::kVideo:
            return OpenVideoSink(out, picture, settings, withAudio);
        case OutputKind::kGif:
            return OpenGifSink(out, bgr, settings);
        case OutputKind::kPngSequence:
            return OpenPngSequenceSink(out, bgr, settings);
        case OutputKind::kRaw:
            return OpenRawSink(out, bgr);
        // The contact sheet takes no stream of frames, so it yields null here, which OpenSinks
        // skips; OpenSheet opens it instead.
        case OutputKind::kSheet:
            break;
    }
    return nullptr;
}

}  // namespace

std::string Refusal(const OutputDesc& desc, const std::string& encoder, int width, int height,
                    AVRational rate, const EncoderSettings& settings) {
    std::string given = settings.sizeGiven;
    // The space goes in only between two options: "--size 65x47" and "--fps 1000" end the message
    // with " (--size 65x47 --fps 1000)", and with neither given the brackets are left out.
    if (!settings.rateGiven.empty()) given += (given.empty() ? "" : " ") + settings.rateGiven;
    return desc.Named() + ": the " + encoder + " encoder refuses " + std::to_string(width) + "x" +
           std::to_string(height) + " at " + std::to_string(rate.num) + "/" +
           std::to_string(rate.den) + " fps" + (given.empty() ? "" : " (" + given + ")");
}

// The sinks keep the plan's order but leave the sheet out, so an index into them need not match
// one into plan->outputs.
std::vector<std::unique_ptr<Sink>> OpenSinks(OutputPlan* plan, const OutputFormat& picture,
                                             const EncoderSettings& settings, bool withAudio) {
    std::vector<std::unique_ptr<Sink>> sinks;
    for (PlannedOutput& out : plan->outputs) {
        const std::string name = out.desc.Named();
        std::unique_ptr<Sink> sink;
        // The wrapper that names failures does not exist until the sink is open, so the opening is
        // named here.
        Naming(name, [&] { sink = OpenSink(&out, picture, settings, withAudio); });
        if (sink != nullptr) {
            sinks.push_back(
                std::make_unique<NamedSink>(std::move(sink), name, PackedRgb(out.desc.kind)));
        }
    }
    return sinks;
}

// The sink must already have been opened for BGR24, since nothing is converted here.
std::unique_ptr<Sink> TakingBgr(std::unique_ptr<Sink> sink, const std::string& name) {
    return std::make_unique<NamedSink>(std::move(sink), name, true);
}

std::unique_ptr<PngFile> OpenSheet(OutputPlan* plan) {
    for (PlannedOutput& out : plan->outputs) {
        // The first sheet in the plan is the one opened; without one the caller gets null.
        if (out.desc.kind == OutputKind::kSheet) return std::make_unique<PngFile>(&out);
    }
    return nullptr;
}

}  // namespace cli
