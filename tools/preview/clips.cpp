// Clips from files through libavformat/libavcodec/libswscale, and the two
// generated clips.
#include "tools/preview/clips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace preview {

namespace {

// Supplies pictures for a preview, either by decoding a media file or by drawing them from the
// frame number. The media path opens the file, picks its video stream and decodes two pictures up
// front; FrameAt then steps forward through the stream and hands the picture due at that moment to
// Converter, which scales it into the caller's image. Decoding keeps its position between calls
// and cannot go back, so indices must not decrease there. The drawn clips carry nothing from call
// to call: the clip number, the index and the image size fix each picture. Failures leave as
// ToolError.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Conversion of any decoded picture to BGR24 of the frame size. Every input
// goes through the same swscale settings, so a test can repeat them with
// ffmpeg's scale filter: flags=bicubic+accurate_rnd+full_chroma_int, the
// colour matrix and range the stream declares.
class Converter {
public:
    ~Converter() { sws_freeContext(context_); }

    void Convert(const AVFrame* frame, Image* out) {
        const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
        // Hands back the same context while sizes and format stay the same, and replaces it when
        // they change, so a stream that switches resolution midway still converts.
        context_ = sws_getCachedContext(context_, frame->width, frame->height, format, out->width,
                                        out->height, AV_PIX_FMT_BGR24,
                                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                        nullptr, nullptr, nullptr);
        if (context_ == nullptr) throw ToolError("cannot convert the clip's pictures", 1);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        // RGB sources have no YUV matrix to choose, so they keep the context's defaults.
        if (desc != nullptr && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
            int* invTable = nullptr;
            int srcRange = 0, *table = nullptr, dstRange = 0, brightness = 0, contrast = 0,
                saturation = 0;
            // Reads the current settings first, so that the set call below changes just the source
            // matrix and range and passes the rest back as it was.
            sws_getColorspaceDetails(context_, &invTable, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation);
            const int colorspace =
                frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
            // An undeclared range keeps what swscale derived from the pixel format; a declared one
            // becomes 1 for full range and 0 for limited.
            if (frame->color_range != AVCOL_RANGE_UNSPECIFIED) {
                srcRange = frame->color_range == AVCOL_RANGE_JPEG;
            }
            sws_setColorspaceDetails(context_, sws_getCoefficients(colorspace), srcRange, table,
                                     dstRange, brightness, contrast, saturation);
        }
        // BGR24 is packed, so plane 0 carries the whole picture and the other three stay empty.
        uint8_t* dst[4] = {out->bits.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {out->pitch, 0, 0, 0};
        sws_scale(context_, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    }

private:
    SwsContext* context_ = nullptr;
};

// Holds the picture on show in current_ and its successor in next_, because how long a picture
// stays up is known only from the time of the one after it.
class MediaClip : public Clip {
public:
    explicit MediaClip(const std::string& path) : path_(path) {
        int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
        if (rc < 0) Fail("cannot open: " + AvError(rc));
        rc = avformat_find_stream_info(format_, nullptr);
        if (rc < 0) Fail("not a file FFmpeg can read: " + AvError(rc));
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ == AVERROR_STREAM_NOT_FOUND) Fail("no video stream");
        if (stream_ < 0 || codec == nullptr) Fail("no decoder for its video stream");
        AVStream* stream = format_->streams[stream_];
        timeBase_ = av_q2d(stream->time_base);
        // The average rate is preferred, then the stream's base rate, then 25 per second. The
        // result matters only for pictures without a timestamp; 30000/1001 gives about 0.0334 s
        // each.
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        frameDuration_ = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 25.0;
        decoder_ = avcodec_alloc_context3(codec);
        if (decoder_ == nullptr) Fail("out of memory");
        avcodec_parameters_to_context(decoder_, stream->codecpar);
        rc = avcodec_open2(decoder_, codec, nullptr);
        if (rc < 0) Fail("cannot open its decoder: " + AvError(rc));
        packet_ = av_packet_alloc();
        current_ = av_frame_alloc();
        next_ = av_frame_alloc();
        if (packet_ == nullptr || current_ == nullptr || next_ == nullptr) Fail("out of memory");
        // Decoding the first picture here makes Width and Height valid as soon as the object
        // exists, and reports an undecodable file at opening.
        if (!Decode(current_, &currentTime_)) Fail("no picture could be decoded");
        // Times are counted from the first picture, so a stream starting at 1.4 s still shows it
        // at index 0.
        startTime_ = currentTime_;
        currentTime_ = 0.0;
        haveNext_ = Decode(next_, &nextTime_);
        nextTime_ -= startTime_;
    }

    ~MediaClip() override {
        av_frame_free(&current_);
        av_frame_free(&next_);
        av_packet_free(&packet_);
        avcodec_free_context(&decoder_);
        avformat_close_input(&format_);
    }

    int Width() const override { return current_->width; }
    int Height() const override { return current_->height; }

    void FrameAt(int index, double fps, Image* out) override {
        // The small addition makes a picture due when its time equals index / fps apart from
        // floating-point rounding; without it such a picture could appear one index late.
        const double t = index / fps + 1e-6;
        // Skips or repeats pictures to match the rates. A 50 fps clip shown at 25 has t = 0.040001
        // at index 1, so the pictures at 0.02 and 0.04 are both taken and the second stays. For a
        // still image haveNext_ is false from the start and the loop never runs.
        while (haveNext_ && nextTime_ <= t) {
            // The swap puts the old picture's frame up for reuse by Decode. When Decode finds
            // nothing more, current_ is untouched and remains the picture to show; nextTime_ then
            // means nothing, and haveNext_ keeps it from being read.
            std::swap(current_, next_);
            currentTime_ = nextTime_;
            haveNext_ = Decode(next_, &nextTime_);
            nextTime_ -= startTime_;
        }
        converter_.Convert(current_, out);
    }

private:
    [[noreturn]] void Fail(const std::string& why) { throw ToolError(path_ + ": " + why); }

    // The next decoded picture and its time in seconds; false at the end.
    bool Decode(AVFrame* frame, double* seconds) {
        // Asks the decoder for a picture first and feeds it another packet only when it answers
        // EAGAIN, since one packet may yield no picture or several.
        for (;;) {
            int rc = avcodec_receive_frame(decoder_, frame);
            if (rc == 0) {
                const int64_t pts = frame->best_effort_timestamp;
                *seconds = pts != AV_NOPTS_VALUE ? pts * timeBase_ : decoded_ * frameDuration_;
                ++decoded_;
                return true;
            }
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) return false;
            // Once draining there is no more input to give, so a request for more ends the clip
            // instead of looping.
            if (draining_) return false;
            rc = av_read_frame(format_, packet_);
            if (rc < 0) {
                // End of file and read errors are treated alike. The null packet tells the decoder
                // to release the pictures it still holds for reordering; the loop collects them
                // until AVERROR_EOF.
                draining_ = true;
                avcodec_send_packet(decoder_, nullptr);
                continue;
            }
            if (packet_->stream_index == stream_) {
                // A damaged packet is skipped; the picture before it is held.
                avcodec_send_packet(decoder_, packet_);
            }
            // Needed for packets of other streams too, as av_read_frame hands over a reference
            // each time.
            av_packet_unref(packet_);
        }
    }

    std::string path_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* current_ = nullptr;
    AVFrame* next_ = nullptr;
    int stream_ = -1;
    double timeBase_ = 0.0;
    double frameDuration_ = 0.04;
    double startTime_ = 0.0;
    double currentTime_ = 0.0;
    double nextTime_ = 0.0;
    bool haveNext_ = false;
    bool draining_ = false;
    int64_t decoded_ = 0;
    Converter converter_;
};

uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

class GeneratedClip : public Clip {
public:
    GeneratedClip(int which, int width, int height) : which_(which), width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }

    // The rate is ignored: motion advances per index, so a higher fps makes it run faster.
    void FrameAt(int index, double, Image* out) override {
        if (which_ == 0) {
            DrawTestPattern(index, out);
        } else {
            DrawCheckerboard(index, out);
        }
    }

private:
    // Text grows with the shorter side: 1280x720 gives 720 / 90 = 8, and anything under 180 gives
    // 1.
    static int LabelScale(const Image& im) { return std::max(1, std::min(im.width, im.height) / 90); }

    // Colour bars over the top two thirds, a grey ramp and fine line pairs
    // below, a scrolling grid and a ball that moves over it all.
    static void DrawTestPattern(int index, Image* im) {
        static const Bgr kBars[] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                    {191, 0, 191},   {0, 0, 191},   {191, 0, 0}};
        const int w = im->width, h = im->height;
        // With h = 480 the bars fill rows 0 to 319, the ramp 320 to 399 and the line pairs 400 to
        // 479.
        const int barsBottom = h * 2 / 3;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = im->Row(y);
            for (int x = 0; x < w; ++x) {
                Bgr c;
                if (y < barsBottom) {
                    // Seven equal bars in integer arithmetic: with w = 640, x = 91 gives 637 / 640
                    // = 0, x = 92 gives 1 and x = 639 gives 6.
                    c = kBars[std::min(6, x * 7 / std::max(1, w))];
                } else if (y < barsBottom + (h - barsBottom) / 2) {
                    // Dividing by w - 1 lets the last column reach 255; the max avoids dividing by
                    // zero in an image one pixel wide.
                    const uint8_t v = Clamp8(x * 255 / std::max(1, w - 1));
                    c = Bgr{v, v, v};
                } else {
                    // Line pairs one, two and three pixels wide: scaling shows in them.
                    const int band = x * 3 / std::max(1, w);
                    const uint8_t v = ((x / (band + 1)) & 1) ? 255 : 0;
                    c = Bgr{v, v, v};
                }
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
        }
        const int cell = std::max(8, std::min(w, h) / 12);
        // The vertical lines move right two pixels per index, and the modulo wraps them by a whole
        // cell so the scroll has no jump. The horizontal lines stay put.
        const int shift = (index * 2) % cell;
        for (int x = (shift % cell); x < w; x += cell) im->Fill(x, 0, 1, h, Bgr{255, 255, 255});
        for (int y = 0; y < h; y += cell) im->Fill(0, y, w, 1, Bgr{255, 255, 255});
        // The ball follows a Lissajous path.
        const double t = index / 25.0;
        const int radius = std::max(3, std::min(w, h) / 10);
        // The swing stops one pixel short of the edge: for 640x480 the radius is 48 and the swing
        // 271, so cx stays within 49 to 591.
        const int cx = static_cast<int>(w / 2 + (w / 2 - radius - 1) * std::sin(t * 1.7));
        const int cy = static_cast<int>(h / 2 + (h / 2 - radius - 1) * std::sin(t * 2.3 + 0.5));
        for (int y = -radius; y <= radius; ++y) {
            for (int x = -radius; x <= radius; ++x) {
                const int d = x * x + y * y;
                if (d <= radius * radius) {
                    // Comparing squared distances avoids a root; the rim is the outer two pixels
                    // of the radius.
                    const bool rim = d >= (radius - 2) * (radius - 2);
                    im->Put(cx + x, cy + y, rim ? Bgr{0, 0, 0} : Bgr{40, 200, 255});
                }
            }
        }
        const int s = LabelScale(*im);
        char text[32];
        std::snprintf(text, sizeof text, "FRAME %04d", index);
        DrawText(im, 3 * s, 3 * s, "CLIP A", 2 * s, Bgr{255, 255, 255}, true);
        DrawText(im, 3 * s, 3 * s + TextHeight(2 * s) + 4 * s, text, s, Bgr{255, 255, 255}, true);
    }

    // A checkerboard scrolling diagonally over a hue gradient, with a
    // centred label and a frame counter.
    static void DrawCheckerboard(int index, Image* im) {
        const int w = im->width, h = im->height;
        const int square = std::max(4, std::min(w, h) / 15);
        const int shift = index;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = im->Row(y);
            for (int x = 0; x < w; ++x) {
                // The sum's parity selects the square. Adding the index to both coordinates moves
                // the board up and left one pixel per index, and it repeats after one square's
                // length because both terms then grow by one.
                const bool dark = (((x + shift) / square) + ((y + shift) / square)) & 1;
                const int gx = x * 255 / std::max(1, w - 1);
                const int gy = y * 255 / std::max(1, h - 1);
                // The third value can reach 255 + 40 = 295 in the bottom right corner, so it needs
                // the clamp.
                Bgr c{Clamp8(255 - gx), Clamp8(gy), Clamp8((gx + gy) / 2 + 40)};
                if (dark) c = Bgr{static_cast<uint8_t>(c.b / 3), static_cast<uint8_t>(c.g / 3),
                                  static_cast<uint8_t>(c.r / 3)};
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
        }
        // Concentric rings around the centre: scaling makes them step.
        const int cx = w / 2, cy = h / 2, rmax = std::min(w, h) / 3;
        for (int y = cy - rmax; y <= cy + rmax; ++y) {
            for (int x = cx - rmax; x <= cx + rmax; ++x) {
                const int d = static_cast<int>(std::sqrt(double((x - cx) * (x - cx) + (y - cy) * (y - cy))));
                // Rings lie between a third of rmax and rmax, leaving the middle free. With rmax =
                // 160 each is up to 13 pixels wide, for example d = 78 to 90, where d / 13 is 6.
                if (d < rmax && d > rmax / 3 && (d / std::max(1, rmax / 12)) % 2 == 0) {
                    im->Put(x, y, Bgr{255, 255, 255});
                }
            }
        }
        const int s = LabelScale(*im);
        const std::string label = "CLIP B";
        const int big = std::max(1, 3 * s);
        // Drawn after the rings so that the label lies on top of them.
        DrawText(im, (w - TextWidth(label, big)) / 2, (h - TextHeight(big)) / 2, label, big,
                 Bgr{0, 255, 255}, true);
        char text[32];
        std::snprintf(text, sizeof text, "FRAME %04d", index);
        DrawText(im, w - TextWidth(text, s) - 3 * s, h - TextHeight(s) - 3 * s, text, s,
                 Bgr{255, 255, 255}, true);
    }

    int which_;
    int width_;
    int height_;
};

}  // namespace

std::unique_ptr<Clip> OpenMediaClip(const std::string& path) {
    return std::make_unique<MediaClip>(path);
}

// Any value of which other than 0 gives the checkerboard.
std::unique_ptr<Clip> MakeGeneratedClip(int which, int width, int height) {
    return std::make_unique<GeneratedClip>(which, width, height);
}

}  // namespace preview
