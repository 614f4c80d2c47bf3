// The two clips of a transition: a file FFmpeg can read (video or still
// image) or one of the two built-in generated clips.
#ifndef QUORVANDINE_TOOLS_PREVIEW_CLIPS_H
#define QUORVANDINE_TOOLS_PREVIEW_CLIPS_H

#include <memory>
#include <string>

#include "tools/preview/image.h"

namespace preview {

class Clip {
public:
    virtual ~Clip() = default;
    // The clip's own picture size.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The picture shown at index / fps seconds, converted to out's size
    // (out->width x out->height, already allocated). Indices only grow from
    // call to call; a clip that has ended holds its last picture.
    virtual void FrameAt(int index, double fps, Image* out) = 0;
};

// Opens a file; throws ToolError naming it when it is missing, unreadable,
// has no video stream or no decodable picture.
std::unique_ptr<Clip> OpenMediaClip(const std::string& path);

// Built-in clips: 0, a moving test pattern with colour bars and a grid; 1, a
// labelled scrolling checkerboard over a gradient. Both count their frames.
std::unique_ptr<Clip> MakeGeneratedClip(int which, int width, int height);

}  // namespace preview

#endif  // QUORVANDINE_TOOLS_PREVIEW_CLIPS_H
