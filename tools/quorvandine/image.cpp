// Frames and the built-in bitmap font.
#include "tools/quorvandine/image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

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

namespace {

// 5x7 glyphs, seven rows of five dots each, top row first.
struct Glyph {
    char c;
    const char* rows;
};

const Glyph kGlyphs[] = {
    {'0', "01110100011001110101110011000101110"}, {'1', "00100011000010000100001000010001110"},
    {'2', "01110100010000100010001000100011111"}, {'3', "11111000100010000010000011000101110"},
    {'4', "00010001100101010010111110001000010"}, {'5', "11111100001111000001000011000101110"},
    {'6', "00110010001000011110100011000101110"}, {'7', "11111000010001000100010000100001000"},
    {'8', "01110100011000101110100011000101110"}, {'9', "01110100011000101111000010001001100"},
    {'A', "01110100011000111111100011000110001"}, {'B', "11110100011000111110100011000111110"},
    {'C', "01110100011000010000100001000101110"}, {'D', "11100100101000110001100011001011100"},
    {'E', "11111100001000011110100001000011111"}, {'F', "11111100001000011110100001000010000"},
    {'G', "01110100011000010111100011000101111"}, {'H', "10001100011000111111100011000110001"},
    {'I', "01110001000010000100001000010001110"}, {'J', "00111000100001000010000101001001100"},
    {'K', "10001100101010011000101001001010001"}, {'L', "10000100001000010000100001000011111"},
    {'M', "10001110111010110101100011000110001"}, {'N', "10001100011100110101100111000110001"},
    {'O', "01110100011000110001100011000101110"}, {'P', "11110100011000111110100001000010000"},
    {'Q', "01110100011000110001101011001001101"}, {'R', "11110100011000111110101001001010001"},
    {'S', "01111100001000001110000010000111110"}, {'T', "11111001000010000100001000010000100"},
    {'U', "10001100011000110001100011000101110"}, {'V', "10001100011000110001100010101000100"},
    {'W', "10001100011000110101101011010101010"}, {'X', "10001100010101000100010101000110001"},
    {'Y', "10001100011000101010001000010000100"}, {'Z', "11111000010001000100010001000011111"},
    {' ', "00000000000000000000000000000000000"}, {'.', "00000000000000000000000000110001100"},
    {',', "00000000000000000000011000010001000"}, {':', "00000011000110000000011000110000000"},
    {'-', "00000000000000011111000000000000000"}, {'+', "00000001000010011111001000010000000"},
    {'=', "00000000001111100000111110000000000"}, {'/', "00000000010001000100010001000000000"},
    {'%', "11000110010001000100010001001100011"}, {'(', "00010001000100001000010000010000010"},
    {')', "01000001000001000010000100010001000"}, {'x', "00000000001000101010001000101010001"},
    {'>', "01000001000001000001000100010001000"}, {'<', "00010001000100010000010000010000010"},
};

const char* GlyphRows(char c) {
    if (c != 'x') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kGlyphs) {
        if (g.c == c) return g.rows;
    }
    return nullptr;
}

}  // namespace

int TextWidth(const std::string& text, int scale) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * 6 * scale - scale;
}

void DrawText(Image* image, int x, int y, const std::string& text, int scale, Bgr colour,
              bool backdrop) {
    if (backdrop) {
        image->Fill(x - 2 * scale, y - 2 * scale, TextWidth(text, scale) + 4 * scale,
                    TextHeight(scale) + 4 * scale, Bgr{16, 16, 16});
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char* rows = GlyphRows(text[i]);
        if (rows == nullptr) rows = GlyphRows('?' == text[i] ? ' ' : '-');
        const int gx = x + static_cast<int>(i) * 6 * scale;
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 5; ++c) {
                if (rows[r * 5 + c] == '1')
                    image->Fill(gx + c * scale, y + r * scale, scale, scale, colour);
            }
        }
    }
}

}  // namespace cli
