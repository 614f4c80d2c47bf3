// The clips, measured. Open() looks at a file before any work: what it is (a
// file that is not a video clip or a still image is refused), its picture as
// shown, its rate, and its length from a pass over its packets; then the file
// is closed again. The scheduler (scheduler.h) reads a measured clip into the
// output's frames, as often as the job needs (a GIF takes two passes).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_MEDIA_H
#define QUORVANDINE_TOOLS_QUORVANDINE_MEDIA_H

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "tools/quorvandine/clip_file.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/output_format.h"
#include "tools/quorvandine/settings.h"

struct AVFormatContext;
struct AVStream;

namespace cli {

struct Source;

// The built-in clips' length: 4 s at 25 fps.
constexpr int64_t kBuiltinFrames = 100;

// A w x h picture of this sample aspect ratio as it is shown, in square
// pixels: as wide as its aspect ratio makes it, as ffmpeg's scale=iw*sar:ih,
// and turned upright.
void ShownSize(int w, int h, AVRational sar, int rotation, int64_t* shownW, int64_t* shownH);

class Clip {
  public:
    // A file, measured; `name` starts every message about it (the path, or
    // "LIST:LINE: path" for a clip from a list file). Throws ToolError(2).
    static std::unique_ptr<Clip> Open(const std::string& path, const std::string& name);
    // Built-in clip `which` (0 or 1) of the given size: 100 frames at 25 fps.
    static std::unique_ptr<Clip> Builtin(int which, int width, int height);

    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }  // empty for a built-in clip
    // The picture as shown: upright and in square pixels (a clip whose
    // pixels are not square is as wide as its sample aspect ratio shows it).
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Its nominal rate, as ffmpeg takes it (a variable-rate clip's r_frame_rate).
    AVRational Rate() const { return rate_; }
    // A still image: one picture, which lasts as long as the job says.
    bool Still() const { return still_; }
    // Its length: from its first picture's time to the end of its last one.
    double Seconds() const;
    // That length in frames at `rate`, to the nearest; a still lasts stillFrames.
    int64_t Frames(AVRational rate, int64_t stillFrames) const;
    bool HasAudio() const { return s_.audio >= 0 || s_.builtin >= 0; }
    // A line for the user about the file (one cut short), or empty.
    const std::string& Notice() const { return notice_; }

    // What the measurement found that its reading opens the file again by.
    struct Streams {
        FileState file;  // the file as it was measured
        int builtin = -1;
        AVRational sar{1, 1};
        // The filters that show it upright (empty: none), and whether they turn it
        // sideways (90 or 270 degrees).
        std::string upright;
        bool sideways = false;
        bool interlaced = false;
        int video = -1, audio = -1;          // stream indices
        int videoCodec = 0, audioCodec = 0;  // AVCodecID, to know the file again
        // The picture's span in its stream's time base: the first picture's time
        // and the end of the last one.
        AVRational timeBase{1, 25};
        int64_t start = 0, end = 0;
        AVRational audioBase{1, 1};  // the sound stream's time base
    };
    const Streams& Measured() const { return s_; }

  private:
    Clip() = default;
    void Describe(AVFormatContext* format);
    void Scan(AVFormatContext* format);
    void MeasureDecoded(int64_t tick);
    void OpenVideoAlone(Source* decoder);
    void OrientPhoto(AVStream* stream);

    std::string path_, name_;
    int width_ = 0, height_ = 0;  // as shown
    AVRational rate_{25, 1};
    Streams s_;
    std::string notice_;
    bool still_ = false;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_MEDIA_H
