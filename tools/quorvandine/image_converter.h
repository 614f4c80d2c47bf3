// The plug-in's 24-bit frames made into pictures of the output's kind, by the
// one scale filter (scale.h).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_CONVERTER_H
#define QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_CONVERTER_H

#include <cstdint>
#include <memory>
#include <string>

#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/output_format.h"

namespace cli {

class ImageConverter {
  public:
    ImageConverter(const OutputFormat& p, const std::string& what);
    // A rendered frame as a picture of the output's kind.
    FramePtr ToFrame(const Image& image, int64_t pts);

  private:
    std::unique_ptr<FilterGraph> graph_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_IMAGE_CONVERTER_H
