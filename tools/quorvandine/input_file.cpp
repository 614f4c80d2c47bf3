/*
 * Opens a clip for libavformat and closes it again with its decoders. OpenFile allocates the
 * format context itself so that the stop callback is in place before the first read; ~Source frees
 * whatever was reached, also when OpenFile throws.
 */
#include "tools/quorvandine/input_file.h"

#include "tools/common/ff_error.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/interrupt.h"

namespace cli {

using tool::ToolError;

std::string FileUrl(const std::string& path) {
    const size_t colon = path.find(':');
    // A slash before the first colon already rules out a protocol: "dir/a:b.mp4" stays as it is,
    // "a:b.mp4" becomes "./a:b.mp4".
    if (colon == std::string::npos || path.find('/') < colon) return path;
    return "./" + path;
}

Source::~Source() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
}

void OpenFile(const std::string& path, const std::string& name, Source* source, OpenedFor when,
              FileState* state, const std::atomic<bool>* stop) {
    const HeldClipFile held(path, name, state, when);
    const int status = FailureStatus(when);
    source->format = avformat_alloc_context();
    if (source->format == nullptr) throw ToolError(name + ": out of memory", 1);
    source->format->interrupt_callback = InterruptOn(stop);
    // On failure this frees the context and nulls the pointer, so ~Source has nothing left to
    // close.
    int rc = avformat_open_input(&source->format, FileUrl(path).c_str(), nullptr, nullptr);
    if (rc < 0) throw ToolError(name + ": cannot open: " + tool::AvError(rc), status);
    held.CheckStillNamed();
    rc = avformat_find_stream_info(source->format, nullptr);
    if (rc < 0) {
        throw ToolError(name + ": not a file FFmpeg can read: " + tool::AvError(rc), status);
    }
}

}  // namespace cli
