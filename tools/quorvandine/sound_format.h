// The sound every clip is made into and every output is given.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FORMAT_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FORMAT_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

namespace cli {

constexpr int kSampleRate = 48000;
constexpr AVSampleFormat kSampleFormat = AV_SAMPLE_FMT_FLTP;
constexpr int kChannels = 2;
// abuffer arguments of that sound, pts counting samples.
std::string SoundBufferArgs();
// The aformat filter that makes any sound into it.
std::string SoundFormatFilter();
// Samples of that sound in `frames` pictures at `rate`, to the nearest.
int64_t SamplesFor(int64_t frames, AVRational rate);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FORMAT_H
