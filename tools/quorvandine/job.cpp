/*
 * Counts output frames, each transition once: two 100-frame parts sharing 25 give 75 + 100 = 175.
 */
#include "tools/quorvandine/job.h"

namespace cli {

int64_t Job::TotalFrames() const {
    if (transitionOnly) return static_cast<int64_t>(directions.size()) * transitionFrames;
    int64_t total = 0;
    for (const Part& part : parts) total += part.frames - part.out;
    return total;
}

}  // namespace cli
