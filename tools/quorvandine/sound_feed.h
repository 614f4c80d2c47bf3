// The join's sound: the clips' sound into the mix (sound_mix.h) as it comes,
// the clip playing out's and the one coming in's side by side (a clip's own
// queue is bounded, and must never stop its reading), and the mixed sound on to
// the encode stage. The mix holds only what one is ahead of the other.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FEED_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FEED_H

#include "tools/quorvandine/job.h"
#include "tools/quorvandine/scheduler.h"
#include "tools/quorvandine/sound_mix.h"

namespace cli {

class SoundFeed {
  public:
    SoundFeed(const Job& job, Scheduler* scheduler);
    // What both clips have given by now (next: null when no clip is coming in).
    void Pump(ClipStream* current, ClipStream* next);
    // The clip playing out is done: the rest of its sound; the next one's goes on.
    void EndOf(ClipStream* current);

  private:
    void Emit();

    SoundMix mix_;
    Scheduler* scheduler_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SOUND_FEED_H
