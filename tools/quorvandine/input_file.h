// A clip's file opened for libavformat: a name is always a file, never a
// protocol, and the file is the one measured (clip_file.h). Shared by the
// clip's measurement (media.cpp) and its reading in the join (demux.h).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_INPUT_FILE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_INPUT_FILE_H

#include <atomic>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/quorvandine/clip_file.h"

namespace cli {

// The name to hand libavformat for a clip: a file, never a protocol ("a:b.mp4"
// would read as protocol "a", "http://..." as a download).
std::string FileUrl(const std::string& path);

// An opened file and the decoders of the streams read from it, closed on every path.
struct Source {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source();
};

// Opens path (as a file, FileUrl) with its streams probed; ToolError
// (FailureStatus(when)) naming `name` when it cannot. *state: the file as it
// was measured, checked (clip_file.h); filled when its size is still -1. Once
// *stop is set (when not null), a read under way ends at its next read of the
// file (interrupt.h).
void OpenFile(const std::string& path, const std::string& name, Source* source, OpenedFor when,
              FileState* state, const std::atomic<bool>* stop);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_INPUT_FILE_H
