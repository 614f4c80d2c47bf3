// The two clips: opened and described before any work, then read on their
// own threads, each picture fitted, converted and retimed by a libavfilter
// graph into the frames the output takes, and the audio decoded as it is.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_MEDIA_H
#define QUORVANDINE_TOOLS_QUORVANDINE_MEDIA_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "tools/common/bounded_queue.h"
#include "tools/quorvandine/graph.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;

namespace cli {

enum class Fit { kPad, kCrop, kStretch };

// What the output frames are: every clip is made into these.
struct Picture {
    int width = 0, height = 0;
    AVRational rate{25, 1};
    AVPixelFormat format = AV_PIX_FMT_YUV420P;  // the encoder's own, so most frames go as decoded
    AVColorSpace matrix = AVCOL_SPC_BT709;      // BT.709 from 720 rows up, else BT.601
    Fit fit = Fit::kPad;
};

// "bt709" or "bt601", as the scale filter names them.
const char* MatrixName(AVColorSpace matrix);
AVColorSpace MatrixForHeight(int height);

class Clip {
  public:
    // A file (throws ToolError naming it) or, with an empty path, built-in
    // clip `builtin` (0 or 1) of the given size.
    static std::unique_ptr<Clip> Open(const std::string& path);
    static std::unique_ptr<Clip> Builtin(int which, int width, int height);
    ~Clip();

    const std::string& Name() const { return name_; }
    // The picture as shown (after rotation).
    int Width() const { return width_; }
    int Height() const { return height_; }
    AVRational Rate() const { return rate_; }
    double Seconds() const { return seconds_; }  // 0 when unknown
    bool HasAudio() const { return audioStream_ >= 0 || builtin_ >= 0; }
    int Builtin() const { return builtin_; }
    // abuffer arguments of the decoded audio; empty for a built-in clip,
    // whose tone the audio graph makes itself.
    std::string AudioBufferArgs() const;

    // Starts reading: at most maxFrames output pictures (-1: all), and the
    // audio up to audioSeconds (negative: none).
    void Start(const Picture& picture, int64_t maxFrames, double audioSeconds);
    // The next picture, or null at the end. Rethrows the reader's error.
    FramePtr NextPicture();
    // Decoded audio, pts in 1/sample_rate from the picture's start; null
    // when the clip's audio has ended (or none was asked for).
    FramePtr NextAudio(bool wait);
    bool AudioEnded() const { return audioEnded_; }

  private:
    Clip() = default;
    void Read();
    void ReadGenerated();
    void DecodeVideo(const AVPacket* packet, FilterGraph* graph, bool* done);
    void DecodeAudio(const AVPacket* packet, bool* done);
    bool Deliver(FilterGraph* graph, bool* done);
    std::string Chain(const Picture& p) const;
    void Rethrow();

    std::string name_;
    int builtin_ = -1;
    int width_ = 0, height_ = 0;
    int codedWidth_ = 0, codedHeight_ = 0;
    AVRational rate_{25, 1};
    double seconds_ = 0.0;
    int rotation_ = 0;  // clockwise degrees to show it upright: 0, 90, 180, 270
    bool interlaced_ = false;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoStream_ = -1, audioStream_ = -1;
    int64_t videoStart_ = 0;
    int64_t frameTicks_ = 1;  // one picture's time in the video stream's time base
    int64_t endPts_ =
        0;  // where the last picture decoded so far ends  // in the audio stream's time base

    Picture picture_;
    int64_t maxFrames_ = -1, delivered_ = 0;
    int64_t audioEndSample_ = -1;
    tool::BoundedQueue<FramePtr> pictures_{4};
    tool::BoundedQueue<FramePtr> sound_{4096};
    std::atomic<bool> audioEnded_{false};
    std::thread thread_;
    std::exception_ptr error_;
    bool started_ = false;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_MEDIA_H
