// The two built-in clips: 0, a moving test pattern with colour bars and a
// grid; 1, a labelled scrolling checkerboard over a gradient. Both count
// their frames.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_CLIPS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_CLIPS_H

#include "tools/quorvandine/image.h"

namespace cli {

// Draws frame `index` of built-in clip `which` over the whole picture.
void DrawBuiltin(int which, int index, Image* out);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_CLIPS_H
