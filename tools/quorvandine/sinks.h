// Where the frames go: a video file (.mp4, .mov, .mkv, .webm), a GIF, a PNG
// frame sequence or a raw BGR24 dump. Each output is prepared (and refused)
// before any work, written to a temporary name, and put in place by
// Commit() only when everything has been written.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SINKS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SINKS_H

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "tools/common/output_file.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/media.h"

namespace cli {

enum class OutputKind { kVideo, kGif, kPngSequence, kRaw };

struct EncoderSettings {
    std::string codec = "h264";  // h264, hevc or vp9 (.webm: vp9)
    int crf = 18;
    std::string preset = "veryfast";
    tool::Overwrite overwrite = tool::Overwrite::kRefuse;
    std::vector<std::string> inputs;  // never written over
};

// The kind of a -o name by its extension; throws ToolError naming --output.
OutputKind KindOfOutput(const std::string& path);
// The pixel format frames should reach this output in.
AVPixelFormat FormatForOutput(const std::string& path);
// The output size an encoder of this kind takes for WxH (4:2:0 wants even).
void EncodedSize(const std::string& path, int* width, int* height);

class Sink {
  public:
    virtual ~Sink() = default;
    // A picture in the pipeline's format, pts counting frames.
    virtual void Video(const AVFrame* frame) = 0;
    // Audio: 48 kHz stereo float planar, pts counting samples.
    virtual void Audio(const AVFrame*) {}
    virtual bool TakesAudio() const { return false; }
    // A GIF: its palette comes from a first pass through a palette sink.
    virtual bool NeedsPalette() const { return false; }
    virtual void SetPalette(const AVFrame*) {}
    // A palette sink, once finished: the palette picture.
    virtual const AVFrame* Palette() const { return nullptr; }
    // Flushes the encoders and completes the temporary output.
    virtual void Finish() = 0;
    virtual void Commit() = 0;
};

// Prepares the output and opens its encoders: refusals (an existing file,
// one of the inputs, a size or rate the encoder does not take) throw
// ToolError with status 2 before anything is written.
std::unique_ptr<Sink> OpenSink(const std::string& path, const Picture& picture,
                               const EncoderSettings& settings, bool withAudio);
// Collects the palette of every frame it is given (palettegen, the whole
// output's statistics).
std::unique_ptr<Sink> OpenPaletteSink(const Picture& picture);
std::unique_ptr<Sink> OpenRawSink(const std::string& path, const Picture& picture,
                                  const EncoderSettings& settings);
// The contact sheet: one PNG picture, prepared now, written by WritePng.
class PngFile {
  public:
    PngFile(const std::string& path, const EncoderSettings& settings);
    void Write(const Image& image);
    void Commit();

  private:
    std::string path_;
    std::unique_ptr<tool::OutputFile> file_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SINKS_H
