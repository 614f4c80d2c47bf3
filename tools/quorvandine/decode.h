// The decode stage: a stream's decoder, and the frames a packet decodes to.
// Shared by the clip's measurement (media.cpp) and its reading in the join
// (scheduler.cpp).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_DECODE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_DECODE_H

#include <cstdint>
#include <functional>
#include <string>

#include "tools/quorvandine/av_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace cli {

// The decoder of a stream, opened; ToolError naming `name`.
AVCodecContext* OpenDecoder(AVStream* stream, const std::string& name);

// Sends a packet to a decoder (null: the end) and passes on each frame it
// gives, its time moved back by `shift`, until `use` wants no more. A packet
// the decoder refuses as damaged is left out; the frames before it still come.
void Decode(AVCodecContext* c, const AVPacket* packet, int64_t shift,
            const std::function<bool(const AVFrame&)>& use);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_DECODE_H
