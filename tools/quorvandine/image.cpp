#include "tools/quorvandine/image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

#include "tools/common/tool_error.h"
#include "tools/quorvandine/messages.h"

namespace cli {

using tool::ToolError;

namespace {

// Buffers of one size, each used again once every frame that held it has let
// it go: a transition renders into new bytes every frame, and fresh pages
// cost the kernel more than the rendering.
AVBufferRef* PooledBuffer(size_t size) {
    static std::mutex mutex;
    static std::map<size_t, AVBufferPool*> pools;  // for the process's life
    std::lock_guard<std::mutex> lock(mutex);
    AVBufferPool*& pool = pools[size];
    if (pool == nullptr) pool = av_buffer_pool_init(size, nullptr);
    return pool != nullptr ? av_buffer_pool_get(pool) : nullptr;
}

// A BGR24 frame of w x h with rows the plug-in's pitch apart; the buffer has
// the padding FFmpeg's SIMD readers may touch past the last row.
FramePtr NewPitchFrame(int w, int h) {
    FramePtr f = NewFrame();
    const size_t size = static_cast<size_t>(qv::FramePitch(w)) * static_cast<size_t>(h);
    f->buf[0] = PooledBuffer(size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (f->buf[0] == nullptr) throw ToolError(kOutOfMemory, 1);
    f->data[0] = f->buf[0]->data;
    f->linesize[0] = qv::FramePitch(w);
    f->format = AV_PIX_FMT_BGR24;
    f->width = w;
    f->height = h;
    f->sample_aspect_ratio = AVRational{1, 1};
    return f;
}

}  // namespace

Image::Image(int w, int h) : width(w), height(h) {
    frame_ = NewPitchFrame(w, h);
    std::memset(frame_->data[0], 0, Size());
}

Image::Image(const Image& other)
    : width(other.width),
      height(other.height),
      frame_(other.frame_ ? CloneFrame(other.frame_.get()) : nullptr) {}

Image& Image::operator=(const Image& other) {
    if (this != &other) *this = Image(other);
    return *this;
}

Image Image::FromFrame(FramePtr frame) {
    if (frame->format != AV_PIX_FMT_BGR24) throw ToolError("internal: not a BGR24 picture", 1);
    Image image;
    image.width = frame->width;
    image.height = frame->height;
    if (frame->linesize[0] == image.Pitch() && frame->buf[0] != nullptr &&
        frame->buf[1] == nullptr) {
        image.frame_ = std::move(frame);
        return image;
    }
    image.frame_ = NewPitchFrame(image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.frame_->data[0] + static_cast<size_t>(y) * image.Pitch(),
                    frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    static_cast<size_t>(image.width) * 3);
    }
    return image;
}

FramePtr Image::Frame(int64_t pts) const {
    FramePtr f = CloneFrame(frame_.get());
    f->pts = pts;
    return f;
}

void Image::Prepare(int w, int h) {
    if (frame_ && w == width && h == height && av_buffer_is_writable(frame_->buf[0])) return;
    width = w;
    height = h;
    frame_ = NewPitchFrame(w, h);
}

uint8_t* Image::Bytes() {
    if (!frame_) return nullptr;
    if (!av_buffer_is_writable(frame_->buf[0])) {
        FramePtr own = NewPitchFrame(width, height);
        std::memcpy(own->data[0], frame_->data[0], Size());
        frame_ = std::move(own);
    }
    return frame_->data[0];
}

void Image::Fill(int x, int y, int w, int h, Bgr c) {
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height);
    for (int yy = y0; yy < y1; ++yy) {
        uint8_t* p = Row(yy) + 3 * x0;
        for (int xx = x0; xx < x1; ++xx, p += 3) {
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
}

}  // namespace cli
