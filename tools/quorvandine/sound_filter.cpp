/*
 * Conforms one clip's decoded sound and cuts it to a fixed number of samples. Push sends frames
 * into graph_, which gets its graphs from Graph and hands their results to Deliver; sound already
 * in the right format enters at Deliver. Both ways share taken_, which stamps each frame, places
 * each new graph and tells when to stop.
 */
#include "tools/quorvandine/sound_filter.h"

#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "tools/quorvandine/sound_format.h"

namespace cli {

namespace {

std::string LayoutName(const AVChannelLayout& layout) {
    AVChannelLayout ch{};
    av_channel_layout_copy(&ch, &layout);
    // A bare channel count names no layout, so the default for that count is used: 2 channels
    // become "stereo", the same kind as declared stereo.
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

// What a sound graph is built for.
std::string SoundKind(const AVFrame& f) {
    return std::to_string(f.sample_rate) + " " + std::to_string(f.format) + " " +
           LayoutName(f.ch_layout);
}

}  // namespace

SoundFilter::SoundFilter(const Clip& clip, int64_t samples, Take take, std::function<void()> ended)
    : clip_(clip),
      wanted_(samples),
      take_(std::move(take)),
      ended_(std::move(ended)),
      graph_([this](const AVFrame& frame) { return Graph(frame); }, SoundKind,
             [this](FramePtr frame) { return Deliver(std::move(frame)); }) {
    if (wanted_ == 0) ended_();
}

// The sound of frames like `f` made into the output's, from where the sound
// taken so far ends: gaps filled and overlaps cut by their times (async), as
// ffmpeg's aresample does.
std::unique_ptr<FilterGraph> SoundFilter::Graph(const AVFrame& f) const {
    // first_pts makes a rebuilt graph carry on at taken_: after 96000 samples it starts at 2 s,
    // not at 0.
    return std::make_unique<FilterGraph>(
        "abuffer@in0=time_base=" + std::to_string(clip_.Measured().audioBase.num) + "/" +
            std::to_string(clip_.Measured().audioBase.den) +
            ":sample_rate=" + std::to_string(f.sample_rate) +
            ":sample_fmt=" + av_get_sample_fmt_name(static_cast<AVSampleFormat>(f.format)) +
            ":channel_layout=" + LayoutName(f.ch_layout) + ",aresample=" +
            std::to_string(kSampleRate) + ":async=1:first_pts=" + std::to_string(taken_) + "," +
            SoundFormatFilter() + ",abuffersink@out",
        1, clip_.Name() + ": its sound");
}

bool SoundFilter::Deliver(FramePtr frame) {
    const int64_t left = wanted_ - taken_;
    if (left <= 0) return false;
    // With 48000 wanted and 47500 taken, a frame of 1024 samples is cut to 500 and stamped 47500.
    if (frame->nb_samples > left) frame->nb_samples = static_cast<int>(left);
    frame->pts = taken_;
    taken_ += frame->nb_samples;
    const bool more = taken_ < wanted_;
    // ended_ runs after the last frame is handed over, and not at all if take_ refuses that frame.
    if (!take_(std::move(frame))) return false;
    if (!more) ended_();
    return more;
}

}  // namespace cli
