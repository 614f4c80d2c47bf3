// The encode stage: every output picture and sound frame, in output order,
// handed to every sink (each encodes and muxes its output). A rendered frame
// goes as it is to the sinks that take the plug-in's frames, and is made into
// a picture of the output's kind here, once, for the others. It runs on the
// thread the scheduler gives it (scheduler.h), beside the rendering.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_ENCODE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_ENCODE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/image_converter.h"
#include "tools/quorvandine/output_format.h"
#include "tools/quorvandine/sinks.h"

namespace cli {

// One frame for the outputs: a picture in the output's format, a rendered
// frame (frame null), or sound.
struct EncodeItem {
    FramePtr frame;
    Image rendered;  // instead of frame
    int64_t pts = 0;
    bool audio = false;
};

class EncodeStage {
  public:
    EncodeStage(const std::vector<std::unique_ptr<Sink>>& sinks, const OutputFormat& picture);
    void Encode(EncodeItem* item);
    // The sender has finished: every sink's encoders flushed, trailers written.
    void Finish();

  private:
    const std::vector<std::unique_ptr<Sink>>& sinks_;
    ImageConverter fromImage_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_ENCODE_H
