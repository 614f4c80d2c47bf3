// The project's shared frame cases as whole frames of 3- and 4-byte pixels,
// rendered by the native core: one JSON line a case, with the hash of the
// output frame, for the WebAssembly core to match byte for byte (in Node and
// in the page). The frames' bytes come from a seeded xorshift32 that
// tests/web/cases.mjs repeats; each row is laid out by this file's own rule.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "plugin/effect_api.h"
#include "render/box_transition.h"
#include "render/decoration.h"
#include "tests/support/frame_cases.h"

namespace {

struct Case {
    std::string name;
    int32_t bpp, width, height;
    uint32_t progressBits;
    bool shrink;
    int32_t ring = 0;  // RGBA frames between the end points: a ring this wide
    int32_t style = 0;
    uint32_t colour = 0;
};

// Host frames round their rows up to 4 bytes; RGBA rows are packed.
size_t Pitch(int32_t width, int32_t bpp) {
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bpp);
    return bpp == 3 ? (row + 3) / 4 * 4 : row;
}

void Fill(std::vector<uint8_t>* bytes, uint32_t seed) {
    uint32_t x = seed != 0 ? seed : 1;
    for (uint8_t& b : *bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
}

uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// The native core on one case, at the end points a plain copy of the clip
// shown, on four threads (threads never change a byte).
int32_t Render(const Case& c, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
               std::vector<uint8_t>* out) {
    const size_t pitch = Pitch(c.width, c.bpp);
    const float p = ProgressFromBits(c.progressBits);
    qv::ComposeOptions options;
    options.threads = 4;
    const qv::BoxFrame whole = {c.bpp, out->data(), a.data(), b.data(), c.width, c.height, pitch};
    if (!qv::ComposeFits(whole, qv::BoxRect{0, 0, 0, 0})) return 0;
    if (!(p > 0.0f) || p >= 1.0f) {
        qv::CopyRegion(out->data(), p >= 1.0f ? b.data() : a.data(),
                       static_cast<size_t>(c.width) * c.bpp, c.height, pitch, options);
        return 1;
    }
    const auto dir = c.shrink ? qv::Direction::kShrink : qv::Direction::kGrow;
    qv::BoxFrame f = whole;
    if (c.shrink) std::swap(f.outer, f.inner);
    const qv::BoxRect box = qv::ComputeBox(c.width, c.height, p, dir);
    const int32_t result = qv::ComposeBoxFrame(f, box, options);
    if (c.ring > 0) {
        const qv::RingRegion r = qv::RingAround(box, c.ring, c.width, c.height);
        std::vector<uint8_t> composed(static_cast<size_t>(r.height) * pitch + 1);
        std::vector<uint8_t> mask(static_cast<size_t>(r.width) * r.height + 1);
        std::vector<uint8_t> weights(mask.size());
        qv::DecoratePacked(out->data(), pitch, 4, c.width, c.height, box, c.ring,
                           qv::kRingStyleBits[c.style], c.colour,
                           {composed.data(), mask.data(), weights.data()});
    }
    return result;
}

Case FromRequest(const FrameCase& r, int32_t bpp) {
    return {r.name, bpp, r.nWidth, r.nHeight, r.progressBits, (r.dwFlags & EFF_DIR_SHRINK) != 0};
}

// web_cases compose WIDTH HEIGHT PROGRESS SHRINK A.rgba B.rgba OUT.rgba
// [RING STYLE COLOUR]: one frame of two RGBA pictures (packed rows), as the
// page's checks need it.
int Compose(int argc, char** argv) {
    Case c = {"compose", 4, std::atoi(argv[2]), std::atoi(argv[3]), 0, std::atoi(argv[5]) != 0};
    if (argc == 12) {
        c.ring = std::atoi(argv[9]);
        c.style = std::atoi(argv[10]);
        c.colour = static_cast<uint32_t>(std::strtoul(argv[11], nullptr, 16));
    }
    const float p = std::strtof(argv[4], nullptr);
    std::memcpy(&c.progressBits, &p, sizeof p);
    std::ifstream fa(argv[6], std::ios::binary), fb(argv[7], std::ios::binary);
    std::vector<uint8_t> a{std::istreambuf_iterator<char>(fa), {}};
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(fb), {}};
    const size_t bytes = Pitch(c.width, 4) * static_cast<size_t>(c.height);
    if (a.size() != bytes || b.size() != bytes) {
        std::fprintf(stderr, "web_cases: pictures of %zu and %zu bytes, not %zu\n", a.size(),
                     b.size(), bytes);
        return 2;
    }
    std::vector<uint8_t> out(bytes);
    if (Render(c, a, b, &out) != 1) return 1;
    std::ofstream(argv[8], std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 9 || argc == 12) && std::string(argv[1]) == "compose") return Compose(argc, argv);
    std::vector<FrameCase> requests;
    for (const BoxCase& c : WorkedExamples()) requests.push_back(c.request);
    for (const FrameCase& c : PitchFrames()) requests.push_back(c);
    std::mt19937 rng(20260102u);
    for (int i = 0; i < 150; ++i) {
        FrameCase c = RandomRequest(rng, SweepSize{61, 16, 90});
        c.name = "Sweep" + std::to_string(i);
        requests.push_back(c);
    }
    uint32_t seed = 1;
    int ringed = 0;
    for (const FrameCase& r : requests) {
        for (int32_t bpp : {3, 4}) {
            Case c = FromRequest(r, bpp);
            const float p = ProgressFromBits(c.progressBits);
            // Every other RGBA frame between the end points gets a ring: each
            // style, widths 1 to 9, a colour of unequal channels.
            if (bpp == 4 && p > 0.0f && p < 1.0f && seed % 2 == 0) {
                c.ring = 1 + ringed % 9;
                c.style = ringed % qv::kRingStyleCount;
                c.colour = ringed % 2 == 0 ? 0xFF2080u : 0x30A0F0u;
                ++ringed;
                c.name += "/ring" + std::to_string(c.ring) + qv::kRingStyleNames[c.style];
            }
            const size_t bytes = Pitch(c.width, c.bpp) * static_cast<size_t>(c.height);
            std::vector<uint8_t> a(bytes), b(bytes), out(bytes);
            Fill(&a, seed);
            Fill(&b, seed + 1);
            Fill(&out, seed + 2);
            const int32_t result = Render(c, a, b, &out);
            std::printf(
                "{\"name\":\"%s/%d\",\"bpp\":%d,\"width\":%d,\"height\":%d,\"pitch\":%zu,"
                "\"progressBits\":%" PRIu32
                ",\"shrink\":%d,\"ring\":%d,\"style\":%d,"
                "\"colour\":%" PRIu32 ",\"seed\":%" PRIu32 ",\"result\":%d,\"hash\":%" PRIu32 "}\n",
                c.name.c_str(), bpp, bpp, c.width, c.height, Pitch(c.width, c.bpp), c.progressBits,
                c.shrink ? 1 : 0, c.ring, c.style, c.colour, seed, result, Fnv1a(out));
            seed += 3;
        }
    }
    return 0;
}
