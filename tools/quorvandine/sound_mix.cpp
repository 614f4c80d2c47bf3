#include "tools/quorvandine/sound_mix.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "tools/common/tool_error.h"
#include "tools/quorvandine/messages.h"
#include "tools/quorvandine/sound_format.h"

namespace cli {
namespace {

// Sample i of a crossfade of n: the sound so far fading out, the next coming in.
float Crossfade(float out, double in, int64_t i, int64_t n) {
    const double a = static_cast<double>(n - 1 - i) / static_cast<double>(n);
    const double b = static_cast<double>(i) / static_cast<double>(n);
    return static_cast<float>(out * a + in * b);
}

}  // namespace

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
            for (int c = 0; c < kChannels; ++c) {
                const double b = samples != nullptr ? samples[c][n] : 0.0;
                held_[c][i] = Crossfade(held_[c][i], b, at_, fadeIn);
            }
        } else {
            for (int c = 0; c < kChannels; ++c)
                held_[c].push_back(samples != nullptr ? samples[c][n] : 0.0f);
        }
        MixEarly(partStart_ + at_);
    }
}

int64_t SoundMix::NextStart() const { return partStart_ + lengths_[part_] - fades_[part_]; }

void SoundMix::MixEarly(int64_t p) {
    if (early_[0].empty()) return;
    const int64_t i = nextAt_ - static_cast<int64_t>(early_[0].size());  // its sample
    if (NextStart() + i != p) return;
    const size_t at = static_cast<size_t>(p - taken_);
    for (int c = 0; c < kChannels; ++c) {
        held_[c][at] = Crossfade(held_[c][at], early_[c].front(), i, fades_[part_]);
        early_[c].pop_front();
    }
}

void SoundMix::AddNext(const AVFrame* frame) {
    if (part_ + 1 >= lengths_.size()) return;
    const int64_t count = std::min<int64_t>(frame->nb_samples, lengths_[part_ + 1] - nextAt_);
    const auto* samples = reinterpret_cast<const float* const*>(frame->extended_data);
    for (int64_t n = 0; n < count; ++n, ++nextAt_) {
        const int64_t p = NextStart() + nextAt_;
        if (early_[0].empty() && p < partStart_ + at_) {
            // The current part has given this sample: the crossfade now.
            const size_t at = static_cast<size_t>(p - taken_);
            for (int c = 0; c < kChannels; ++c)
                held_[c][at] = Crossfade(held_[c][at], samples[c][n], nextAt_, fades_[part_]);
        } else {
            for (int c = 0; c < kChannels; ++c) early_[c].push_back(samples[c][n]);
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
    // Every sample of the next part's crossfade is mixed now; what it gave
    // beyond that follows the current part's end.
    partStart_ = NextStart();
    for (int c = 0; c < kChannels; ++c) {
        held_[c].insert(held_[c].end(), early_[c].begin(), early_[c].end());
        early_[c].clear();
    }
    at_ = nextAt_;
    nextAt_ = 0;
    ++part_;
}

// Output samples before this are final: those of the current part so far,
// but of its last ones, which the next crossfade changes, only those the next
// part has mixed in too (and not the ones its own next crossfade changes).
int64_t SoundMix::FinalEnd() const {
    if (part_ >= lengths_.size()) return taken_ + static_cast<int64_t>(held_[0].size());
    int64_t mixed = 0;
    if (part_ + 1 < lengths_.size()) {
        mixed = std::min(nextAt_ - static_cast<int64_t>(early_[0].size()),
                         lengths_[part_ + 1] - fades_[part_ + 1]);
    }
    return std::min(NextStart() + mixed, partStart_ + at_);
}

int64_t SoundMix::Held() const { return static_cast<int64_t>(held_[0].size() + early_[0].size()); }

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
