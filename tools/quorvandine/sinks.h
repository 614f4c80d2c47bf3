// Where the frames go: each planned output (outputs.h) becomes a sink that encodes
// what the pipeline hands it into the output's prepared file, and Commit() puts the
// file in place only when everything has been written. Which sink serves which
// output is decided here; each kind lives in a file of its own (video_sink.cpp,
// gif_sink.cpp, picture_sinks.cpp).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SINKS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SINKS_H

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "tools/common/output_file.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/outputs.h"
#include "tools/quorvandine/settings.h"

namespace cli {

class Sink {
  public:
    virtual ~Sink() = default;
    // A picture in the pipeline's format, pts counting frames.
    virtual void Video(const AVFrame* frame) = 0;
    // Whether a frame the plug-in rendered comes as its own 24-bit picture
    // (Rendered) rather than in the pipeline's format: the packed RGB outputs
    // (TakingBgr) take it as it is, so their frames are the same whatever other
    // outputs make the pipeline's format.
    virtual bool TakesRendered() const { return false; }
    virtual void Rendered(const Image&, int64_t) {}
    // Audio: 48 kHz stereo float planar, pts counting samples.
    virtual void Audio(const AVFrame*) {}
    // A GIF: its palette comes from a first pass through a palette sink.
    virtual bool NeedsPalette() const { return false; }
    virtual void SetPalette(const AVFrame*) {}
    // A palette sink, once finished: the palette picture.
    virtual const AVFrame* Palette() const { return nullptr; }
    // Flushes the encoders and completes the temporary output.
    virtual void Finish() = 0;
    virtual void Commit() = 0;
};

// Opens the encoders of every planned output but the contact sheet, taking over
// their prepared files. A size or rate an encoder does not take is refused here
// (ToolError 2 naming the output), before any frame is made.
std::vector<std::unique_ptr<Sink>> OpenSinks(OutputPlan* plan, const OutputFormat& picture,
                                             const EncoderSettings& settings, bool withAudio);

// A sink opened for BGR24 pictures, fed the plug-in's 24-bit frames whatever the
// pipeline's format: those rendered, and those that ride beside the pipeline's
// pictures (AttachedBgr); its failures of memory name it.
std::unique_ptr<Sink> TakingBgr(std::unique_ptr<Sink> sink, const std::string& name);

// The first pass of a GIF: palettegen's statistics of every frame it is given.
std::unique_ptr<Sink> OpenPaletteSink(const OutputFormat& picture, const std::string& what);

// The contact sheet: one PNG picture, into its prepared file.
class PngFile {
  public:
    explicit PngFile(PlannedOutput* sheet);
    void Write(const Image& image);
    void Commit();

  private:
    void WritePicture(const Image& image);

    std::string path_;
    std::unique_ptr<tool::OutputFile> file_;
};
// The planned --sheet, when there is one.
std::unique_ptr<PngFile> OpenSheet(OutputPlan* plan);

// The sinks of each kind (sinks.cpp picks one for every planned output).
std::unique_ptr<Sink> OpenVideoSink(PlannedOutput* out, const OutputFormat& picture,
                                    const EncoderSettings& settings, bool withAudio);
std::unique_ptr<Sink> OpenGifSink(PlannedOutput* out, const OutputFormat& picture,
                                  const EncoderSettings& settings);
std::unique_ptr<Sink> OpenPngSequenceSink(PlannedOutput* out, const OutputFormat& picture,
                                          const EncoderSettings& settings);
std::unique_ptr<Sink> OpenRawSink(PlannedOutput* out, const OutputFormat& picture);

// "-o x.mp4: the libx264 encoder refuses 65x47 at 25/1 fps (--size 65x47)".
std::string Refusal(const OutputDesc& desc, const std::string& encoder, int width, int height,
                    AVRational rate, const EncoderSettings& settings);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SINKS_H
