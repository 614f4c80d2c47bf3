// The demux stage of a clip's reading in the join: its measured file opened
// again (input_file.h) and its packets read, on the thread the scheduler gives
// it (scheduler.h).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_DEMUX_H
#define QUORVANDINE_TOOLS_QUORVANDINE_DEMUX_H

#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/quorvandine/input_file.h"
#include "tools/quorvandine/media.h"

namespace cli {

// A measured clip's file opened again, from the start, with the decoders the
// reading needs: its picture's, and its sound's when `sound`. A file that no
// longer opens as it was measured is a failure of the run (ToolError 1).
// Streams nobody reads are discarded by the demuxer.
class ClipDemuxer {
  public:
    ClipDemuxer(const Clip& clip, bool sound, const std::atomic<bool>* stop);

    AVCodecContext* VideoDecoder() const { return source_.video; }
    AVCodecContext* SoundDecoder() const { return source_.audio; }  // null without sound
    // The next packet of a stream read; false at the end of the file (or once stopped).
    bool Read(AVPacket* packet);

  private:
    Source source_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_DEMUX_H
