// The sound of a join as one stream: each clip's cut or padded with silence to
// exactly its share, crossfaded over each transition as ffmpeg's
// acrossfade=c1=tri:c2=tri crossfades two inputs (the last n samples of the
// sound so far fade out while the first n of the next clip fade in: sample i
// of the n is a * (n - 1 - i) / n + b * i / n), for any number of clips. The
// sound of the clip coming in is mixed in as it arrives, beside that of the
// clip playing out, and each sample is handed on once both have given it: the
// mix holds only what one of the two is ahead of the other, never a whole
// crossfade. It is computed here rather than in a graph of acrossfade filters:
// acrossfade ends its output when its second input ends first, and the reading
// of the next clip can get there before the sound of the clip playing out has
// all come in.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SOUND_MIX_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SOUND_MIX_H

#include <cstdint>
#include <deque>
#include <vector>

#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/sound_format.h"

namespace cli {

class SoundMix {
  public:
    // lengths[k]: the samples of part k; fades[k]: those of the crossfade
    // between parts k and k + 1, each at most as long as both parts.
    SoundMix(std::vector<int64_t> lengths, std::vector<int64_t> fades);

    // Sound of the current part, in order, as SoundBufferArgs() describes it;
    // what goes beyond the part's length is left out.
    void Add(const AVFrame* frame);
    // Sound of the part after the current one, in order, while the current one
    // has not ended: mixed in where the current one has given its samples,
    // held until it gets there where not.
    void AddNext(const AVFrame* frame);
    // Ends the current part (silence for what it did not give) and starts the next.
    void EndPart();
    // The mixed sound that is final, pts counting samples from 0; null when
    // there is none yet. After the last part has ended, everything.
    FramePtr Take();
    // Samples held now (the mix so far that is not final, and the next part's
    // that wait for the current one): what one part is ahead of the other.
    int64_t Held() const;

  private:
    void Put(const float* const* samples, int64_t count);  // null: silence
    // Mixes the next part's sample held for output position p, if any.
    void MixEarly(int64_t p);
    int64_t NextStart() const;
    int64_t FinalEnd() const;

    std::vector<int64_t> lengths_, fades_;
    size_t part_ = 0;
    int64_t partStart_ = 0;               // where the current part starts in the output
    int64_t at_ = 0;                      // its samples so far
    int64_t taken_ = 0;                   // output samples handed out
    std::vector<float> held_[kChannels];  // the output from taken_ on
    // The next part: its samples so far, and those of them the current part
    // has not reached yet (the last early_[0].size()).
    int64_t nextAt_ = 0;
    std::deque<float> early_[kChannels];
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SOUND_MIX_H
