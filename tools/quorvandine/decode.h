// Reading a clip's file: the demuxer opened (a name is always a file, never a
// protocol), a stream's decoder, and the frames a packet decodes to. Shared by
// the clip's measurement (media.cpp) and its reader (reader.cpp).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_DECODE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_DECODE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/quorvandine/av_ptr.h"
#include "tools/quorvandine/clip_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace cli {

// The name to hand libavformat for a clip: a file, never a protocol ("a:b.mp4"
// would read as protocol "a", "http://..." as a download).
std::string FileUrl(const std::string& path);

// An opened file and the decoders of the streams read from it, closed on every path.
// Setting stop ends a read under way at its next read of the file (interrupt.h).
struct Source {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    std::atomic<bool> stop{false};
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source();
};

// Opens path (as a file, FileUrl) with its streams probed; ToolError
// (FailureStatus(when)) naming `name` when it cannot. *state: the file as it
// was measured, checked (clip_file.h); filled when its size is still -1.
void OpenFile(const std::string& path, const std::string& name, Source* source, OpenedFor when,
              FileState* state);

// The decoder of a stream, opened; ToolError naming `name`.
AVCodecContext* OpenDecoder(AVStream* stream, const std::string& name);

// Sends a packet to a decoder (null: the end) and passes on each frame it
// gives, its time moved back by `shift`, until `use` wants no more. A packet
// the decoder refuses as damaged is left out; the frames before it still come.
void Decode(AVCodecContext* c, const AVPacket* packet, int64_t shift,
            const std::function<bool(const AVFrame&)>& use);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_DECODE_H
