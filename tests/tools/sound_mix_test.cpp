// The join's sound mix against a literal model of the crossfade: each part cut
// to its share, the last n samples of the sound so far fading out while the
// first n of the next part fade in (sample i: a * (n - 1 - i) / n + b * i / n),
// whatever order the two parts' sound arrives in; and the mix holds only what
// one part is ahead of the other, not a whole crossfade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "tools/quorvandine/sound_mix.h"

namespace cli {
namespace {

// Part k's sample s on channel c: unequal on the two channels, never zero.
float Source(size_t k, int64_t s, int c) {
    return static_cast<float>(0.001 * static_cast<double>((s * (3 + k) + 17 * c) % 997) +
                              0.25 * static_cast<double>(k + 1));
}

FramePtr Chunk(size_t k, int64_t from, int64_t count) {
    FramePtr f = NewFrame();
    f->format = kSampleFormat;
    f->sample_rate = kSampleRate;
    av_channel_layout_default(&f->ch_layout, kChannels);
    f->nb_samples = static_cast<int>(count);
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int c = 0; c < kChannels; ++c) {
        auto* out = reinterpret_cast<float*>(f->extended_data[c]);
        for (int64_t i = 0; i < count; ++i) out[i] = Source(k, from + i, c);
    }
    return f;
}

// The model: the output sample by sample, each part's crossfade in turn.
std::vector<float> Model(const std::vector<int64_t>& lengths, const std::vector<int64_t>& fades,
                         int c) {
    std::vector<float> out;
    for (size_t k = 0; k < lengths.size(); ++k) {
        const int64_t n = k > 0 ? fades[k - 1] : 0;
        const size_t start = out.size() - static_cast<size_t>(n);
        for (int64_t s = 0; s < lengths[k]; ++s) {
            const float b = Source(k, s, c);
            if (s < n) {
                float& a = out[start + static_cast<size_t>(s)];
                a = static_cast<float>(a * (static_cast<double>(n - 1 - s) / n) +
                                       b * (static_cast<double>(s) / n));
            } else {
                out.push_back(b);
            }
        }
    }
    return out;
}

struct Case {
    const char* what;
    std::vector<int64_t> lengths, fades;  // samples
    int64_t chunk;                        // samples a reader hands on at a time
    int64_t lead;                         // the next part's chunks sent ahead of the current's
};

// Feeds the parts as the pipeline does: the current part's sound, and, once it
// is within `lead` chunks of its crossfade, the next part's beside it.
std::vector<float> Feed(const Case& t, int c, int64_t* mostHeld) {
    SoundMix mix(t.lengths, t.fades);
    std::vector<float> out;
    auto take = [&] {
        *mostHeld = std::max(*mostHeld, mix.Held());
        while (FramePtr f = mix.Take()) {
            const auto* s = reinterpret_cast<const float*>(f->extended_data[c]);
            EXPECT_EQ(f->pts, static_cast<int64_t>(out.size()));
            out.insert(out.end(), s, s + f->nb_samples);
        }
    };
    int64_t nextAt = 0;  // of the part after the current one
    for (size_t k = 0; k < t.lengths.size(); ++k) {
        const bool last = k + 1 == t.lengths.size();
        const int64_t fade = last ? 0 : t.fades[k];
        // What of this part came in while it was the next one.
        int64_t at = nextAt;
        nextAt = 0;
        while (at < t.lengths[k]) {
            const int64_t n = std::min(t.chunk, t.lengths[k] - at);
            mix.Add(Chunk(k, at, n).get());
            at += n;
            // The next part's reader keeps pace from a little before the crossfade.
            const int64_t due = at - (t.lengths[k] - fade) + t.lead * t.chunk;
            while (!last && nextAt < std::min(due, t.lengths[k + 1])) {
                const int64_t m = std::min(t.chunk, t.lengths[k + 1] - nextAt);
                mix.AddNext(Chunk(k + 1, nextAt, m).get());
                nextAt += m;
            }
            take();
        }
        mix.EndPart();
        take();
    }
    return out;
}

TEST(SoundMix, CrossfadesAsTheModelInAnyOrderHoldingOnlyTheLead) {
    const Case cases[] = {
        {"three parts, chunks of 1024", {50000, 30000, 40000}, {12000, 9000}, 1024, 2},
        {"the next part far ahead", {20000, 20000}, {8000}, 480, 30},
        {"the next part behind", {20000, 20000}, {8000}, 1000, -4},
        {"a chunk larger than a crossfade", {9000, 9000, 9000}, {700, 1500}, 4096, 1},
        {"a part both faded in and out", {9000, 4000, 9000}, {2000, 2000}, 333, 3},
        {"one minute of crossfade", {48000 * 70, 48000 * 70}, {48000 * 60}, 1024, 2},
    };
    for (const Case& t : cases) {
        for (int c = 0; c < kChannels; ++c) {
            int64_t held = 0;
            const std::vector<float> got = Feed(t, c, &held);
            const std::vector<float> want = Model(t.lengths, t.fades, c);
            ASSERT_EQ(got.size(), want.size()) << t.what;
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << t.what << ": sample " << i << ", channel " << c;
            // What one part is ahead of the other (twice where a part's two
            // crossfades meet), and a chunk of each: never the crossfade.
            const int64_t lead = std::max<int64_t>(t.lead, -t.lead);
            EXPECT_LE(held, (2 * lead + 3) * t.chunk) << t.what;
        }
    }
}

}  // namespace
}  // namespace cli
