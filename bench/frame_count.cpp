// A fixed set of the .krm's frames for counting instructions (callgrind,
// scripts/callgrind.sh): krDLLApplyEffect natively over our stand-in KRM32
// library, once per case, undecorated and in each decoration style, at two
// sizes, both directions and the benchmarks' progress sweep. Prints the
// number of frames and a hash of every output byte, so two builds compared
// by their counts are seen to give the same bytes too.
#include <cstdint>
#include <cstdio>

#include "bench/bench_frames.h"

using namespace qvbench;

int main() {
    static int context;  // any non-null context
    const FrameSize sizes[] = {{720, 480}, {1920, 1080}};
    // Undecorated, then the hard border, the feathered edge and the shadow
    // (dwStyle bits and ring width as the request carries them).
    const uint32_t styles[] = {0, 0x10, 0x20, 0x40};
    uint64_t hash = 1469598103934665603ull;
    int frames = 0;
    for (FrameSize s : sizes) {
        Frames* f = FramesFor(s);
        for (uint32_t dir : kDirections) {
            for (float p : kProgressSweep) {
                for (uint32_t style : styles) {
                    EffFrame req = Request(f, dir, p);
                    req.dwStyle = style;
                    req.dwMaskParam = style != 0 ? 6 : 0;
                    req.dwMergeParam = 0x002080FF;
                    if (krDLLApplyEffect(&context, &req, nullptr) != 1) return 1;
                    for (uint8_t byte : f->out) hash = (hash ^ byte) * 1099511628211ull;
                    ++frames;
                }
            }
        }
    }
    std::printf("frames %d hash %016llx\n", frames, static_cast<unsigned long long>(hash));
    return 0;
}
