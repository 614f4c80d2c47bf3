// A 24-bit frame as the plug-in sees one: 3 bytes a pixel (blue, green, red),
// rows the plug-in's FramePitch(width) bytes apart, top row first. The bytes
// are an AVFrame's (BGR24, linesize the pitch): this is the one bridge between
// the renderer's frames and libavfilter's, and a picture crosses it without a
// copy. Copies share the bytes; writing to one that is shared (with another
// Image or with a frame handed out by Frame) first gives it bytes of its own.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/box_transition.h"
#include "tools/quorvandine/av_ptr.h"

namespace cli {

struct Bgr {
    uint8_t b, g, r;
};

class Image {
  public:
    Image() = default;
    Image(int w, int h);  // black
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&&) = default;
    Image& operator=(Image&&) = default;

    // A BGR24 frame as an Image: its own bytes when its rows are the pitch
    // apart (the usual case: 3 x width a multiple of 32), else a copy.
    static Image FromFrame(FramePtr frame);
    // The picture as a frame with this pts: a new reference to the same bytes.
    FramePtr Frame(int64_t pts) const;
    // Bytes of this size to be written over whole: the old picture is dropped.
    void Prepare(int w, int h);

    int width = 0;
    int height = 0;
    int Pitch() const { return qv::FramePitch(width); }

    uint8_t* Bytes();  // pitch x height, for writing
    const uint8_t* Bytes() const { return frame_ ? frame_->data[0] : nullptr; }
    size_t Size() const { return static_cast<size_t>(Pitch()) * static_cast<size_t>(height); }
    uint8_t* Row(int y) { return Bytes() + static_cast<size_t>(y) * static_cast<size_t>(Pitch()); }
    const uint8_t* Row(int y) const {
        return Bytes() + static_cast<size_t>(y) * static_cast<size_t>(Pitch());
    }
    void Put(int x, int y, Bgr c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = Row(y) + 3 * x;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    // Fills the rectangle, clipped to the picture.
    void Fill(int x, int y, int w, int h, Bgr c);

  private:
    FramePtr frame_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_H
