// A built-in clip as the source of its reading, in place of a demuxer and
// decoders: its tone (440 Hz for the first clip, 660 Hz for the second) and
// its drawn pictures (clips.h), through the same filters as a file's.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_BUILTIN_SOURCE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_BUILTIN_SOURCE_H

#include "tools/quorvandine/media.h"
#include "tools/quorvandine/picture_filter.h"
#include "tools/quorvandine/sound_filter.h"

namespace cli {

// The tone first (a few frames of sound, which the sound's queue holds), then
// the pictures: its 4 s in a join, as long as they are asked for alone
// (--transition-only), `frames` of them.
void ReadBuiltin(const Clip& clip, int64_t frames, PictureFilter* pictures, SoundFilter* sound);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_BUILTIN_SOURCE_H
