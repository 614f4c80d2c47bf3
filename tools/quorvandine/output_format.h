// What the output frames are: every clip is made into these, and the plug-in's
// 24-bit frame that rides with a picture when packed RGB outputs are beside YUV
// ones.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_OUTPUT_FORMAT_H
#define QUORVANDINE_TOOLS_QUORVANDINE_OUTPUT_FORMAT_H

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/settings.h"

namespace cli {

struct OutputFormat {
    int width = 0, height = 0;
    AVRational rate{25, 1};
    AVPixelFormat format = AV_PIX_FMT_YUV420P;  // the encoder's own, so most frames go as decoded
    AVColorSpace matrix = AVCOL_SPC_BT709;      // BT.709 from 720 rows up, else BT.601
    Fit fit = Fit::kPad;
    // Outputs of packed RGB beside YUV ones: every picture carries its 24-bit
    // frame too (AttachedBgr), made as the plug-in's are, so that those outputs
    // get the frames they would get alone.
    bool bgrBeside = false;
};

// A picture's 24-bit frame riding with it (through every copy and filter of
// it), or null.
void AttachBgr(AVFrame* picture, FramePtr bgr);
const AVFrame* AttachedBgr(const AVFrame* picture);

// "bt709" or "bt601", as the scale filter names them.
const char* MatrixName(AVColorSpace matrix);
AVColorSpace MatrixForHeight(int height);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_OUTPUT_FORMAT_H
