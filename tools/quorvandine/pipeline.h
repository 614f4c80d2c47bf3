// The streaming join: the clips read at most two at a time (the one playing
// out and the one coming in, opened shortly before its transition), each on a
// thread of the scheduler's (scheduler.h); the transition frames through the
// engine (render_stage.h), the sound through the mix (sound_feed.h), and every
// output picture and sound frame to the scheduler's encode stage. Queues
// between them are bounded, so memory stays the same however long and however
// many the clips are.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_PIPELINE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_PIPELINE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/quorvandine/engine.h"
#include "tools/quorvandine/job.h"
#include "tools/quorvandine/sinks.h"

namespace cli {

// Runs the job into the sinks (and the contact sheet, when not null), then
// finishes every output; the caller commits them.
void RunJob(const Job& job, Engine* engine, const std::vector<std::unique_ptr<Sink>>& sinks,
            PngFile* sheet);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_PIPELINE_H
