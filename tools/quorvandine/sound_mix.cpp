#include "tools/quorvandine/sound_mix.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "tools/common/output_file.h"
#include "tools/quorvandine/messages.h"

namespace cli {

SoundMix::SoundMix(std::vector<int64_t> lengths, std::vector<int64_t> fades)
    : lengths_(std::move(lengths)), fades_(std::move(fades)) {
    fades_.resize(lengths_.size(), 0);  // none after the last part
}

void SoundMix::Put(const float* const* samples, int64_t count) {
    const int64_t fadeIn = part_ > 0 ? fades_[part_ - 1] : 0;
    for (int64_t n = 0; n < count; ++n, ++at_) {
        if (at_ < fadeIn) {
            // Over the previous part's last fadeIn samples, held back for this.
            const size_t i = static_cast<size_t>(partStart_ + at_ - taken_);
            const double out = static_cast<double>(fadeIn - 1 - at_) / static_cast<double>(fadeIn);
            const double in = static_cast<double>(at_) / static_cast<double>(fadeIn);
            for (int c = 0; c < kChannels; ++c) {
                const double b = samples != nullptr ? samples[c][n] : 0.0;
                held_[c][i] = static_cast<float>(held_[c][i] * out + b * in);
            }
        } else {
            for (int c = 0; c < kChannels; ++c)
                held_[c].push_back(samples != nullptr ? samples[c][n] : 0.0f);
        }
    }
}

void SoundMix::Add(const AVFrame* frame) {
    if (part_ >= lengths_.size()) return;
    const int64_t count = std::min<int64_t>(frame->nb_samples, lengths_[part_] - at_);
    if (count <= 0) return;
    Put(reinterpret_cast<const float* const*>(frame->extended_data), count);
}

void SoundMix::EndPart() {
    if (part_ >= lengths_.size()) return;
    Put(nullptr, lengths_[part_] - at_);
    partStart_ += lengths_[part_] - fades_[part_];
    at_ = 0;
    ++part_;
}

// Output samples before this are final: those of the current part so far,
// but not its last ones, which the next crossfade still changes.
int64_t SoundMix::FinalEnd() const {
    if (part_ >= lengths_.size()) return taken_ + static_cast<int64_t>(held_[0].size());
    const int64_t tail = partStart_ + lengths_[part_] - fades_[part_];
    return std::min(tail, partStart_ + at_);
}

FramePtr SoundMix::Take() {
    const int64_t count = FinalEnd() - taken_;
    if (count <= 0) return nullptr;
    FramePtr frame = NewFrame();
    frame->format = kSampleFormat;
    frame->sample_rate = kSampleRate;
    av_channel_layout_default(&frame->ch_layout, kChannels);
    frame->nb_samples = static_cast<int>(count);
    frame->pts = taken_;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw tool::ToolError(kOutOfMemory, 1);
    for (int c = 0; c < kChannels; ++c) {
        std::copy(held_[c].begin(), held_[c].begin() + count,
                  reinterpret_cast<float*>(frame->extended_data[c]));
        held_[c].erase(held_[c].begin(), held_[c].begin() + count);
    }
    taken_ += count;
    return frame;
}

}  // namespace cli
