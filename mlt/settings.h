// SPDX-License-Identifier: LGPL-2.1-or-later
//
// The transition's properties for one frame, read from MLT once per frame.
#ifndef QUORVANDINE_MLT_SETTINGS_H
#define QUORVANDINE_MLT_SETTINGS_H

#include <framework/mlt.h>

#include "mlt/picture.h"
#include "render/box_transition.h"

namespace qvmlt {

struct Settings {
    // Toward the incoming clip: 0 shows the outgoing clip alone, 1 the
    // incoming one.
    float progress;
    // Clip A (the a_track's) is outgoing unless reversed: then B is.
    bool reverse;
    // The `auto_reverse` property: reverse where the clip that starts inside
    // the transition is clip A (left for the frames to say).
    bool autoReverse;
    qv::Direction direction;
    Decoration decoration;  // bt709 left for the frame to say
    int32_t slices;         // the `threads` property; 0 leaves it to the picture's size
};

// Frame `position` of the transition's `length` frames (position 0 at its
// in point). Without a `progress` property, position / (length - 1) eased;
// a `progress` property (a number or MLT keyframes) overrides it wherever
// it is 0 or more.
Settings ReadSettings(mlt_properties properties, int position, int length);

}  // namespace qvmlt

#endif  // QUORVANDINE_MLT_SETTINGS_H
