/*
 * Hangs a second frame on a picture through opaque_ref, a reference-counted buffer whose data is
 * the AVFrame struct itself, and picks and names the colour matrix.
 */
#include "tools/quorvandine/output_format.h"

#include "tools/common/tool_error.h"
#include "tools/quorvandine/messages.h"

namespace cli {

using tool::ToolError;

void AttachBgr(AVFrame* picture, FramePtr bgr) {
    AVFrame* frame = bgr.release();
    av_buffer_unref(&picture->opaque_ref);
    picture->opaque_ref = av_buffer_create(
        reinterpret_cast<uint8_t*>(frame), sizeof(AVFrame),
        [](void*, uint8_t* data) {
            // Runs when the last reference to the buffer goes, so copies of the picture share one
            // frame.
            AVFrame* f = reinterpret_cast<AVFrame*>(data);
            av_frame_free(&f);
        },
        nullptr, AV_BUFFER_FLAG_READONLY);
    if (picture->opaque_ref == nullptr) {
        // No buffer exists to run the callback, and bgr has already let go.
        av_frame_free(&frame);
        throw ToolError(kOutOfMemory, 1);
    }
}

const AVFrame* AttachedBgr(const AVFrame* picture) {
    if (picture->opaque_ref == nullptr) return nullptr;
    return reinterpret_cast<const AVFrame*>(picture->opaque_ref->data);
}

const char* MatrixName(AVColorSpace matrix) {
    // Any other value, unspecified included, gives bt601.
    return matrix == AVCOL_SPC_BT709 ? "bt709" : "bt601";
}

AVColorSpace MatrixForHeight(int height) {
    return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

}  // namespace cli
