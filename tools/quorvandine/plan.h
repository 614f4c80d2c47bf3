// The job the clips and options make, decided before any work: the output's
// picture (the first clip's size, the first moving clip's rate, or --size and --fps), each
// clip's place in the join, and every transition's length and direction. A
// clip too short for its transitions, a list of values of the wrong length, or
// an option that does not fit so many clips is refused here: ToolError(2), one
// line naming the clip or the option.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_PLAN_H
#define QUORVANDINE_TOOLS_QUORVANDINE_PLAN_H

#include <memory>
#include <vector>

#include "tools/quorvandine/job.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/outputs.h"
#include "tools/quorvandine/settings.h"

namespace cli {

// The job the settings, what the outputs take and the measured clips (in
// order) make.
Job PlanJob(const Settings& s, const OutputPlan& outputs,
            const std::vector<std::unique_ptr<Clip>>& clips);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_PLAN_H
