#include "tools/quorvandine/scheduler.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "tools/quorvandine/builtin_source.h"
#include "tools/quorvandine/decode.h"
#include "tools/quorvandine/demux.h"
#include "tools/quorvandine/interrupt.h"
#include "tools/quorvandine/messages.h"
#include "tools/quorvandine/sound_filter.h"
#include "tools/quorvandine/sound_format.h"

namespace cli {

FramePtr ClipStream::NextPicture(Image* image) {
    ClipPicture d;
    if (!pictures_.Pop(&d)) {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(error_);
        return nullptr;
    }
    *image = std::move(d.image);
    return std::move(d.picture);
}

FramePtr ClipStream::NextAudio(bool wait) {
    FramePtr f;
    if (wait ? sound_.Pop(&f) : sound_.TryPop(&f)) return f;
    return nullptr;
}

Scheduler::Scheduler(const std::vector<std::unique_ptr<Sink>>& sinks, const OutputFormat& picture)
    : picture_(picture), encode_(sinks, picture) {
    encoder_ = std::thread([this] { RunEncoder(); });
}

// Each clip's reading is stopped by its own flag, then the encode stage.
Scheduler::~Scheduler() {
    while (!clips_.empty()) CloseClip(clips_.back().get());
    if (!finished_) RunGivenUp() = true;  // a write under way ends at its next write
    encodeQueue_.Abandon();
    if (encoder_.joinable()) encoder_.join();
}

ClipStream* Scheduler::OpenClip(const Clip& clip, int64_t frames, bool sound, ImageSpans images) {
    clips_.push_back(std::unique_ptr<ClipStream>(new ClipStream(clip)));
    ClipStream* s = clips_.back().get();
    Naming(clip.Name(), [&] {
        s->thread_ = std::thread([this, s, frames, sound, images] {
            try {
                Naming(s->clip_.Name(), [&] { ReadClip(s, frames, sound, images); });
            } catch (...) {
                s->error_ = std::current_exception();
            }
            s->pictures_.Close();
            s->sound_.Close();
        });
    });
    return s;
}

void Scheduler::CloseClip(ClipStream* clip) {
    clip->stop_ = true;
    clip->pictures_.Abandon();
    clip->sound_.Abandon();
    if (clip->thread_.joinable()) clip->thread_.join();
    clips_.erase(
        std::find_if(clips_.begin(), clips_.end(),
                     [clip](const std::unique_ptr<ClipStream>& s) { return s.get() == clip; }));
}

// A clip's stages, on its thread: each packet the demuxer reads goes to its
// stream's decoder, each frame decoded to its filter, until the filters want no
// more or the file ends; then the decoders and filters are emptied, and the
// last picture held.
void Scheduler::ReadClip(ClipStream* s, int64_t frames, bool sound, ImageSpans images) {
    const Clip& clip = s->clip_;
    PictureFilter pictures(clip, picture_, frames, images,
                           [s](ClipPicture p) { return s->pictures_.Push(std::move(p)); });
    SoundFilter sounds(
        clip, sound && clip.HasAudio() ? SamplesFor(frames, picture_.rate) : 0,
        [s](FramePtr f) { return s->sound_.Push(std::move(f)); }, [s] { s->sound_.Close(); });
    if (clip.Measured().builtin >= 0) {
        ReadBuiltin(clip, frames, &pictures, &sounds);
        return;
    }
    ClipDemuxer demux(clip, sounds.Wanted(), &s->stop_);
    const Clip::Streams& m = clip.Measured();
    const int64_t soundShift = av_rescale_q(m.start, m.timeBase, m.audioBase);
    auto toPictures = [&pictures](const AVFrame& frame) { return pictures.Push(frame); };
    auto toSound = [&sounds](const AVFrame& frame) { return sounds.Push(frame); };
    bool picturesDone = frames == 0, soundDone = demux.SoundDecoder() == nullptr;
    PacketPtr packet = NewPacket();
    while ((!picturesDone || !soundDone) && demux.Read(packet.get())) {
        if (packet->stream_index == m.video && !picturesDone) {
            Decode(demux.VideoDecoder(), packet.get(), m.start, toPictures);
            picturesDone = pictures.Done();
        } else if (packet->stream_index == m.audio && !soundDone) {
            Decode(demux.SoundDecoder(), packet.get(), soundShift, toSound);
            soundDone = sounds.Done();
        }
        av_packet_unref(packet.get());
    }
    if (!picturesDone) {
        Decode(demux.VideoDecoder(), nullptr, m.start, toPictures);
        // The last picture lasts to the clip's end, and at least one output
        // frame: a photo's one picture is shorter than a frame at a low rate.
        const int64_t frame = av_rescale_q_rnd(1, av_inv_q(picture_.rate), m.timeBase, AV_ROUND_UP);
        pictures.End(std::max(m.end - m.start, frame));
    }
    if (!soundDone) {
        Decode(demux.SoundDecoder(), nullptr, soundShift, toSound);
        sounds.End();
    }
    pictures.HoldLast();
}

void Scheduler::Send(EncodeItem item) {
    if (!encodeQueue_.Push(std::move(item)) || encodeFailed_) {
        encoder_.join();
        std::rethrow_exception(encodeError_);
    }
}

void Scheduler::Finish() {
    finished_ = true;
    encodeQueue_.Close();
    encoder_.join();
    if (encodeError_) std::rethrow_exception(encodeError_);
}

void Scheduler::RunEncoder() {
    try {
        EncodeItem item;
        while (encodeQueue_.Pop(&item) && !encodeQueue_.Abandoned()) {
            encode_.Encode(&item);
            item.frame.reset();
        }
        if (encodeQueue_.Abandoned()) return;
        encode_.Finish();
    } catch (...) {
        encodeError_ = std::current_exception();
        encodeFailed_ = true;
        encodeQueue_.Abandon();  // the receiver gave up
    }
}

}  // namespace cli
