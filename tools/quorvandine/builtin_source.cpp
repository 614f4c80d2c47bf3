/*
 * Generates a clip instead of decoding one: an FFmpeg sine graph is drained into the sound filter,
 * then pictures are drawn and pushed one at a time until the count is reached or the picture
 * filter is done.
 */
#include "tools/quorvandine/builtin_source.h"

#include <algorithm>
#include <string>

#include "tools/quorvandine/clips.h"
#include "tools/quorvandine/sound_format.h"

namespace cli {

void ReadBuiltin(const Clip& clip, int64_t frames, PictureFilter* pictures, SoundFilter* sound) {
    if (sound->Wanted()) {
        FilterGraph tone(
            "sine=frequency=" + std::string(clip.Measured().builtin == 0 ? "440" : "660") +
                ":sample_rate=" + std::to_string(kSampleRate) + "," + SoundFormatFilter() +
                ",abuffersink@out",
            0, clip.Name());
        for (;;) {
            FramePtr frame = NewFrame();
            bool ended = false;
            // Deliver takes the frame over, so each turn allocates a new one; a failed Pull
            // delivers nothing.
            if (!tone.Pull(frame.get(), &ended) || !sound->Deliver(std::move(frame))) break;
        }
    }
    // A smaller request still draws kBuiltinFrames, unless Done() stops the loop sooner.
    const int64_t drawn = std::max(kBuiltinFrames, frames);
    Image image;
    for (int64_t n = 0; n < drawn && !pictures->Done(); ++n) {
        image.Prepare(clip.Width(), clip.Height());
        DrawBuiltin(clip.Measured().builtin, static_cast<int>(n), &image);
        pictures->Push(*image.Frame(n));
    }
    // End gets the index one past the last picture pushed, and is skipped if the filter finished
    // by itself.
    if (!pictures->Done()) pictures->End(drawn);
    pictures->HoldLast();
}

}  // namespace cli
