/*
 * Passes BGR24 pictures through unconverted and sends other formats through a one-input scaling
 * graph, built once and reused for each picture.
 */
#include "tools/quorvandine/image_converter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/common/tool_error.h"
#include "tools/quorvandine/scale.h"

namespace cli {

using tool::ToolError;

ImageConverter::ImageConverter(const OutputFormat& p, const std::string& what) {
    if (p.format == AV_PIX_FMT_BGR24) return;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(p.format);
    // RGB outputs involve no YUV matrix, so null is passed for them.
    const char* yuv = (desc->flags & AV_PIX_FMT_FLAG_RGB) ? nullptr : MatrixName(p.matrix);
    const std::string scale =
        ScaleFilter("", nullptr, yuv, p.format, ScaleThreads(p.width, p.height));
    graph_ = std::make_unique<FilterGraph>(
        "buffer@in0=" +
            VideoBufferArgs(p.width, p.height, AV_PIX_FMT_BGR24, av_inv_q(p.rate),
                            AVRational{1, 1}) +
            "," + scale + ",format=" + av_get_pix_fmt_name(p.format) + ",buffersink@out",
        1, what);
}

FramePtr ImageConverter::ToFrame(const Image& image, int64_t pts) {
    FramePtr frame = image.Frame(pts);
    // Without a graph the result shares the image's bytes; a later write through Image copies them
    // first.
    if (graph_ == nullptr) return frame;
    graph_->Push(0, frame.get());
    FramePtr out = NewFrame();
    bool ended = false;
    // Each picture pushed must come out at once; a graph that held it back would end here.
    if (!graph_->Pull(out.get(), &ended)) throw ToolError("conversion produced no picture", 1);
    out->pts = pts;
    return out;
}

}  // namespace cli
