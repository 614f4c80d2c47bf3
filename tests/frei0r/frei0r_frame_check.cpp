// Checks frames a real frei0r host wrote through quorvandine.so against the
// .krm's renderer on the same input pixels. All files are raw RGBA frames
// of WIDTH x HEIGHT.
//
//   frei0r_frame_check WIDTH HEIGHT A B OUT join MIX DIRECTION [BORDER STYLE RRGGBB]
//     OUT is clip A joined to clip B by a MIX-frame transition whose progress
//     runs from 0 to 1 across it: A's frames up to the last MIX, then
//     transition frame j over A's frame LA - MIX + j and B's frame j with
//     progress j / (MIX - 1), then the rest of B.
//   frei0r_frame_check WIDTH HEIGHT A B OUT mix PROGRESS DIRECTION [BORDER STYLE RRGGBB]
//     frame i of OUT mixes frame i of A and of B at one progress.
//   ... BORDER STYLE RRGGBB strips N
//     each frame rendered as N strips of HEIGHT / N rows, each strip a
//     frame of its own (as MLT's threads=N on a frei0r transition does).
//
// Prints one line per frame that differs (its first differing pixel) and
// exits 1 if any does, 2 on bad arguments or files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/frei0r/frei0r_reference.h"

namespace {

std::vector<uint8_t> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "frei0r_frame_check: cannot read %s\n", path);
        std::exit(2);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9 && argc != 12 && !(argc == 14 && std::strcmp(argv[12], "strips") == 0)) {
        std::fprintf(stderr,
                     "usage: frei0r_frame_check W H A B OUT join|mix MIX|PROGRESS grow|shrink "
                     "[BORDER STYLE RRGGBB [strips N]]\n");
        return 2;
    }
    const int32_t w = std::atoi(argv[1]);
    const int32_t h = std::atoi(argv[2]);
    const size_t frame = size_t(w) * h * 4;
    const std::vector<uint8_t> a = ReadAll(argv[3]), b = ReadAll(argv[4]), out = ReadAll(argv[5]);
    const std::string mode = argv[6];
    Frei0rParams params;
    params.shrink = std::strcmp(argv[8], "shrink") == 0;
    const int32_t strips = argc == 14 ? std::atoi(argv[13]) : 1;
    if (argc >= 12) {
        params.border = std::atof(argv[9]);
        params.style = std::strcmp(argv[10], "soft") == 0     ? 1
                       : std::strcmp(argv[10], "shadow") == 0 ? 2
                                                              : 0;
        const unsigned long rgb = std::strtoul(argv[11], nullptr, 16);
        params.rgb[0] = uint8_t(rgb >> 16);
        params.rgb[1] = uint8_t(rgb >> 8);
        params.rgb[2] = uint8_t(rgb);
    }
    if (strips < 1 || h % strips != 0) {
        std::fprintf(stderr, "frei0r_frame_check: %d rows do not cut into %d strips\n", h, strips);
        return 2;
    }
    if (w <= 0 || h <= 0 || a.size() % frame || b.size() % frame || out.size() % frame) {
        std::fprintf(stderr, "frei0r_frame_check: files are not whole %dx%d RGBA frames\n", w, h);
        return 2;
    }
    const size_t la = a.size() / frame, lb = b.size() / frame, lo = out.size() / frame;
    int bad = 0;
    auto check = [&](size_t i, const uint8_t* fa, const uint8_t* fb, double progress) {
        params.progress = progress;
        std::vector<uint8_t> want;
        const size_t strip = frame / size_t(strips);
        for (int32_t k = 0; k < strips; ++k) {
            const std::vector<uint8_t> part =
                ExpectedFrame(fa + k * strip, fb + k * strip, w, h / strips, params);
            want.insert(want.end(), part.begin(), part.end());
        }
        const long at = FirstDifference(out.data() + i * frame, want.data(), frame);
        if (at >= 0) {
            ++bad;
            const long px = at / 4;
            std::printf("frame %zu (%s): pixel (%ld, %ld) byte %ld is %u, want %u\n", i,
                        Describe(params).c_str(), px % w, px / w, at % 4,
                        out[i * frame + size_t(at)], want[size_t(at)]);
        }
    };
    if (mode == "join") {
        const size_t mix = std::strtoul(argv[7], nullptr, 10);
        if (mix < 2 || mix > la || mix > lb || lo != la + lb - mix) {
            std::fprintf(stderr, "frei0r_frame_check: %zu output frames, want %zu + %zu - %zu\n",
                         lo, la, lb, mix);
            return 1;
        }
        for (size_t i = 0; i < lo; ++i) {
            if (i < la - mix) {
                check(i, &a[i * frame], &a[i * frame], 0.0);
            } else if (i < la) {
                const size_t j = i - (la - mix);
                check(i, &a[i * frame], &b[j * frame], double(j) / double(mix - 1));
            } else {
                const size_t j = i - (la - mix);
                check(i, &b[j * frame], &b[j * frame], 0.0);
            }
        }
    } else if (mode == "mix") {
        const double progress = std::atof(argv[7]);
        if (lo == 0 || lo > la || lo > lb) {
            std::fprintf(stderr, "frei0r_frame_check: %zu output frames for %zu and %zu\n", lo, la,
                         lb);
            return 1;
        }
        for (size_t i = 0; i < lo; ++i) check(i, &a[i * frame], &b[i * frame], progress);
    } else {
        std::fprintf(stderr, "frei0r_frame_check: mode must be join or mix, not %s\n",
                     mode.c_str());
        return 2;
    }
    std::printf("%zu frames checked, %d differ\n", lo, bad);
    return bad == 0 ? 0 : 1;
}
