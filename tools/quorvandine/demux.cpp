/*
 * Reopens a clip's file for reading, checks its streams against the earlier measurement, opens the
 * decoders wanted and then yields packets one at a time.
 */
#include "tools/quorvandine/demux.h"

#include "tools/common/tool_error.h"
#include "tools/quorvandine/decode.h"

namespace cli {

using tool::ToolError;

ClipDemuxer::ClipDemuxer(const Clip& clip, bool sound, const std::atomic<bool>* stop) {
    const Clip::Streams& s = clip.Measured();
    FileState measured = s.file;
    OpenFile(clip.Path(), clip.Name(), &source_, OpenedFor::kReading, &measured, stop);
    AVFormatContext* f = source_.format;
    auto same = [f](int i, int codec) {
        return i >= 0 && i < static_cast<int>(f->nb_streams) &&
               f->streams[i]->codecpar->codec_id == codec;
    };
    // The measured indices are used directly below, so each must still exist with the same codec;
    // a negative audio index skips its check.
    if (!same(s.video, s.videoCodec) || (s.audio >= 0 && !same(s.audio, s.audioCodec))) {
        throw ToolError(clip.Name() + ": changed since it was measured", 1);
    }
    source_.video = OpenDecoder(f->streams[s.video], clip.Name());
    // `sound` needs a clip with a measured audio stream, since s.audio is an array index here.
    if (sound) source_.audio = OpenDecoder(f->streams[s.audio], clip.Name());
    for (int i = 0; i < static_cast<int>(f->nb_streams); ++i) {
        const bool used = i == s.video || (i == s.audio && source_.audio != nullptr);
        if (!used) f->streams[i]->discard = AVDISCARD_ALL;
    }
}

bool ClipDemuxer::Read(AVPacket* packet) { return av_read_frame(source_.format, packet) >= 0; }

}  // namespace cli
