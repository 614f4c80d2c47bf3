// The clips. Open() measures a file before any work: what it is (a file that
// is not a video clip is refused), its picture as shown, its rate, and its
// length from a pass over its packets. Start() opens it again and reads it on
// its own thread: every picture fitted, converted and retimed by a
// libavfilter graph into exactly the frames the output takes, and its sound
// made into the output's, cut to the span of its picture.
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
#include "tools/quorvandine/image.h"

struct AVFormatContext;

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

// Pictures of the output's kind to and from the plug-in's 24-bit frames.
class Converter {
  public:
    Converter(const Picture& p, bool toBgr, const std::string& what);
    // A picture as a 24-bit frame with the plug-in's row pitch.
    Image ToImage(const AVFrame* frame);
    // A rendered frame as a picture of the output's kind.
    FramePtr FromImage(const Image& image, int64_t pts);

  private:
    FramePtr Convert(const AVFrame* frame);

    std::unique_ptr<FilterGraph> graph_;
};

class Clip {
  public:
    // A file (throws ToolError naming it), or built-in clip `which` (0 or 1)
    // of the given size.
    static std::unique_ptr<Clip> Open(const std::string& path);
    static std::unique_ptr<Clip> Builtin(int which, int width, int height);
    ~Clip();

    const std::string& Name() const { return name_; }
    // The picture as shown: upright and in square pixels (a clip whose
    // pixels are not square is as wide as its sample aspect ratio shows it).
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Its nominal rate, as ffmpeg takes it (a variable-rate clip's r_frame_rate).
    AVRational Rate() const { return rate_; }
    // Its length: from its first picture's time to the end of its last one.
    double Seconds() const;
    // That length in frames at `rate`, to the nearest. A still image (one
    // picture) has no length to join: ToolError naming it.
    int64_t Frames(AVRational rate) const;
    bool HasAudio() const { return audioStream_ >= 0 || builtin_ >= 0; }
    int Builtin() const { return builtin_; }
    // A line for the user about the file (one cut short), or empty.
    const std::string& Notice() const { return notice_; }

    // Starts reading: exactly `frames` pictures of the output's kind (the
    // last one held when the clip has fewer), and with `audio` its sound for
    // as long, SamplesFor(frames) samples at most (a built-in clip's tone is
    // the mix's own). Pictures imagesFrom to imagesTo - 1 come as 24-bit
    // frames for the plug-in too, converted on the reader's thread.
    void Start(const Picture& picture, int64_t frames, bool audio, int64_t imagesFrom,
               int64_t imagesTo);
    // The next picture, pts counting from 0, and its 24-bit frame when it has
    // one (else *image is left empty); null after the last one. Rethrows the
    // reader's error.
    FramePtr NextPicture(Image* image);
    // Its sound as SoundBufferArgs() describes it, pts counting samples from
    // the first picture; null when it has ended (or none was asked for).
    FramePtr NextAudio(bool wait);
    bool AudioEnded() const { return audioEnded_; }

  private:
    struct Source;

    Clip() = default;
    void Describe(AVFormatContext* format);
    void Scan(AVFormatContext* format);
    void MeasureDecoded(int64_t tick);
    void OpenSource();
    void Read();
    void ReadGenerated();
    std::unique_ptr<FilterGraph> PictureGraph(const AVFrame& frame) const;
    std::unique_ptr<FilterGraph> SoundGraph(const AVFrame& frame) const;
    std::string Chain(const AVFrame& frame) const;
    bool TakePicture(FramePtr frame);
    bool TakeSound(FramePtr frame);
    void HoldLastPicture();
    void Rethrow();

    std::string name_;
    int builtin_ = -1;
    int width_ = 0, height_ = 0;  // as shown
    AVRational sar_{1, 1};
    AVRational rate_{25, 1};
    int rotation_ = 0;  // clockwise degrees to show it upright: 0, 90, 180, 270
    bool interlaced_ = false;
    int videoStream_ = -1, audioStream_ = -1;
    int videoCodec_ = 0, audioCodec_ = 0;  // AVCodecID, to know the file again
    // The picture's span in its stream's time base: the first picture's time
    // and the end of the last one.
    AVRational timeBase_{1, 25};
    int64_t start_ = 0, end_ = 0;
    AVRational audioBase_{1, 1};  // the sound stream's time base
    std::string notice_;
    bool still_ = false;

    std::unique_ptr<Source> source_;
    Picture picture_;
    int64_t wanted_ = 0, delivered_ = 0;
    int64_t wantedSamples_ = 0, samples_ = 0;
    FramePtr last_;  // the last picture delivered, to hold
    Image image_;    // the last 24-bit frame made, and the picture it was made of
    FramePtr imageOf_;
    struct Delivered {
        FramePtr picture;
        Image image;
    };
    Delivered Hold(FramePtr picture);

    std::unique_ptr<Converter> toImage_;
    int64_t imagesFrom_ = 0, imagesTo_ = 0;
    tool::BoundedQueue<Delivered> pictures_{4};
    tool::BoundedQueue<FramePtr> sound_{4096};
    std::atomic<bool> audioEnded_{false};
    std::thread thread_;
    std::exception_ptr error_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_MEDIA_H
