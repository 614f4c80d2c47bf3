// The clips measured before any work, a few at a time.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_MEASURE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_MEASURE_H

#include <memory>
#include <vector>

#include "tools/quorvandine/inputs.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/settings.h"

namespace cli {

// The clips, measured (each once: a GIF's two passes read them again), or the
// two built-in ones. A few at a time, each on a thread of its own, since a long
// list would otherwise wait for every file in turn; a refusal is the first
// clip's in the list that has one, as it would be one at a time, so once a clip is
// refused no later one is begun and those under way are stopped (interrupt.h).
std::vector<std::unique_ptr<Clip>> MeasureClips(const Inputs& inputs, const Settings& s);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_MEASURE_H
