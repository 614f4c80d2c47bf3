// Which sink serves which planned output, and the words a refusal uses.
#include "tools/quorvandine/sinks.h"

namespace cli {

std::string Refusal(const OutputDesc& desc, const std::string& encoder, int width, int height,
                    AVRational rate, const EncoderSettings& settings) {
    std::string given = settings.sizeGiven;
    if (!settings.rateGiven.empty()) given += (given.empty() ? "" : " ") + settings.rateGiven;
    return desc.Named() + ": the " + encoder + " encoder refuses " + std::to_string(width) + "x" +
           std::to_string(height) + " at " + std::to_string(rate.num) + "/" +
           std::to_string(rate.den) + " fps" + (given.empty() ? "" : " (" + given + ")");
}

std::vector<std::unique_ptr<Sink>> OpenSinks(OutputPlan* plan, const Picture& picture,
                                             const EncoderSettings& settings, bool withAudio) {
    std::vector<std::unique_ptr<Sink>> sinks;
    for (PlannedOutput& out : plan->outputs) {
        switch (out.desc.kind) {
            case OutputKind::kVideo:
                sinks.push_back(OpenVideoSink(&out, picture, settings, withAudio));
                break;
            case OutputKind::kGif:
                sinks.push_back(OpenGifSink(&out, picture, settings));
                break;
            case OutputKind::kPngSequence:
                sinks.push_back(OpenPngSequenceSink(&out, picture, settings));
                break;
            case OutputKind::kRaw:
                sinks.push_back(OpenRawSink(&out, picture));
                break;
            case OutputKind::kSheet:
                break;
        }
    }
    return sinks;
}

std::unique_ptr<PngFile> OpenSheet(OutputPlan* plan) {
    for (PlannedOutput& out : plan->outputs) {
        if (out.desc.kind == OutputKind::kSheet) return std::make_unique<PngFile>(&out);
    }
    return nullptr;
}

}  // namespace cli
