/*
 * Spells the fixed output sound as libavfilter arguments and converts picture counts into sample
 * counts.
 */
#include "tools/quorvandine/sound_format.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace cli {

std::string SoundBufferArgs() {
    return "time_base=1/" + std::to_string(kSampleRate) +
           ":sample_rate=" + std::to_string(kSampleRate) +
           ":sample_fmt=" + av_get_sample_fmt_name(kSampleFormat) + ":channel_layout=stereo";
}

std::string SoundFormatFilter() {
    return std::string("aformat=sample_fmts=") + av_get_sample_fmt_name(kSampleFormat) +
           ":sample_rates=" + std::to_string(kSampleRate) + ":channel_layouts=stereo";
}

// Computes frames * 48000 * den / num: 1 frame at 30000/1001 is 1601.6 samples, so 1602. The cast
// keeps the product from overflowing int.
int64_t SamplesFor(int64_t frames, AVRational rate) {
    return av_rescale_rnd(frames, static_cast<int64_t>(kSampleRate) * rate.den, rate.num,
                          AV_ROUND_NEAR_INF);
}

}  // namespace cli
