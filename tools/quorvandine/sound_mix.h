// The sound of a join as one stream: each clip's cut or padded with silence to
// exactly its share, crossfaded over each transition as ffmpeg's
// acrossfade=c1=tri:c2=tri crossfades two inputs (the last n samples of the
// sound so far fade out while the first n of the next clip fade in: sample i
// of the n is a * (n - 1 - i) / n + b * i / n), for any number of clips in the
// memory of one crossfade. It is computed here rather than in a graph of
// acrossfade filters: acrossfade ends its output when its second input ends
// first, and the reader of the next clip can get there before the sound of the
// clip playing out has all come in.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SOUND_MIX_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SOUND_MIX_H

#include <cstdint>
#include <vector>

#include "tools/quorvandine/graph.h"

namespace cli {

class SoundMix {
  public:
    // lengths[k]: the samples of part k; fades[k]: those of the crossfade
    // between parts k and k + 1, each at most as long as both parts.
    SoundMix(std::vector<int64_t> lengths, std::vector<int64_t> fades);

    // Sound of the current part, in order, as SoundBufferArgs() describes it;
    // what goes beyond the part's length is left out.
    void Add(const AVFrame* frame);
    // Ends the current part (silence for what it did not give) and starts the next.
    void EndPart();
    // The mixed sound that is final, pts counting samples from 0; null when
    // there is none yet. After the last part has ended, everything.
    FramePtr Take();

  private:
    void Put(const float* const* samples, int64_t count);  // null: silence
    int64_t FinalEnd() const;

    std::vector<int64_t> lengths_, fades_;
    size_t part_ = 0;
    int64_t partStart_ = 0;               // where the current part starts in the output
    int64_t at_ = 0;                      // its samples so far
    int64_t taken_ = 0;                   // output samples handed out
    std::vector<float> held_[kChannels];  // the output from taken_ on
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SOUND_MIX_H
