/*
 * Sizes the mix once from the job's frame counts, then moves clip frames into it and finished
 * samples out to the scheduler. Each call adds what the clips have queued and then empties the mix
 * through Emit. Pump may run many times during a part; EndOf closes the part and moves the mix on
 * to the next.
 */
#include "tools/quorvandine/sound_feed.h"
#include "tools/quorvandine/sound_format.h"

#include <cstdint>
#include <vector>

namespace cli {
namespace {

// Each part's samples, and those of the crossfade out of it.
std::vector<int64_t> PartSamples(const Job& job) {
    std::vector<int64_t> samples;
    for (const Part& part : job.parts) samples.push_back(SamplesFor(part.frames, job.picture.rate));
    return samples;
}

std::vector<int64_t> FadeSamples(const Job& job) {
    std::vector<int64_t> samples;
    for (const Part& part : job.parts) samples.push_back(SamplesFor(part.out, job.picture.rate));
    return samples;
}

}  // namespace

SoundFeed::SoundFeed(const Job& job, Scheduler* scheduler)
    : mix_(PartSamples(job), FadeSamples(job)), scheduler_(scheduler) {}

void SoundFeed::Pump(ClipStream* current, ClipStream* next) {
    while (FramePtr f = current->NextAudio(false)) mix_.Add(f.get());
    while (FramePtr f = next != nullptr ? next->NextAudio(false) : nullptr) mix_.AddNext(f.get());
    Emit();
}

void SoundFeed::EndOf(ClipStream* current) {
    while (FramePtr f = current->NextAudio(true)) mix_.Add(f.get());
    // Must follow the drain above: EndPart fills the shortfall with silence, and sound added later
    // would count for the next part.
    mix_.EndPart();
    Emit();
}

void SoundFeed::Emit() {
    while (FramePtr f = mix_.Take()) scheduler_->Audio(std::move(f));
}

}  // namespace cli
