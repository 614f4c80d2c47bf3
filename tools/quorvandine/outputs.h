// The plan of outputs, made before any clip is opened: each output (-o, --dump-raw,
// --sheet) parsed once into what it is, checked against the others and the clips,
// and prepared (an existing file, an input, a missing folder are refused here). The
// sinks are then opened from these descriptions, never from the names again.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_OUTPUTS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_OUTPUTS_H

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "tools/common/frame_sequence.h"
#include "tools/common/output_file.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/inputs.h"

namespace cli {

struct Settings;

enum class OutputKind {
    kVideo,        // .mp4, .mov, .mkv, .webm; Matroska on -, a FIFO or a device
    kGif,          // one palette for the whole output, at most 50 fps
    kPngSequence,  // DIR/%04d.png, numbered from 1
    kRaw,          // --dump-raw: every frame as BGR24
    kSheet,        // --sheet: one PNG picture
};

enum class Place { kFile, kFrames, kStandardOutput, kFifo, kDevice };

struct OutputDesc {
    std::string path;    // as given
    std::string option;  // "-o", "--dump-raw" or "--sheet", for messages
    OutputKind kind = OutputKind::kVideo;
    Place place = Place::kFile;
    std::string muxer;       // libavformat's name; empty for the picture outputs
    std::string videoCodec;  // libx264, libx265, libvpx-vp9, gif, png; empty for raw
    std::string audioCodec;  // aac, libopus; empty: no sound in this output
    AVPixelFormat pixelFormat = AV_PIX_FMT_BGR24;  // what its encoder takes
    bool needsSeek = false;                        // MP4 and MOV write their index last
    bool evenSize = false;                         // 4:2:0 takes even sizes only

    std::string Named() const { return option + " " + path; }
};

struct PlannedOutput {
    OutputDesc desc;
    std::unique_ptr<tool::OutputFile> file;       // a file, standard output, a FIFO or device
    std::unique_ptr<tool::FrameSequence> frames;  // a frame sequence
};

struct OutputPlan {
    std::vector<PlannedOutput> outputs;       // -o in order, then --dump-raw, then --sheet
    AVPixelFormat format = AV_PIX_FMT_BGR24;  // the pipeline's: most frames go as decoded
    bool evenSize = false;                    // some encoder takes even sizes only
    AVRational maxRate{0, 1};                 // every output is a GIF: its cap; else 0
    bool needsPalette = false;                // a GIF: a first pass makes its palette
    bool bgrBeside = false;  // packed RGB outputs beside YUV ones (OutputFormat::bgrBeside)
};

// Describes every output, refuses (ToolError 2, one line naming it) an unknown kind,
// two outputs that are one file (by name, through a link, or inside a frame
// sequence's pattern), two writers of standard output, an output that is one of
// the clips or their list (naming the clip by its line in the list), then
// prepares each file as s.encoder.overwrite says (OutputFile, FrameSequence: existing outputs,
// inputs, folders).
OutputPlan PlanOutputs(const Settings& s, const Inputs& inputs);

// The GIF's rate: what its frames' delays (hundredths of a second) can show.
inline AVRational GifRateCap() { return AVRational{50, 1}; }

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_OUTPUTS_H
