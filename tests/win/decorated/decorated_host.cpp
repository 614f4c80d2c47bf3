// Loads the real Quorvandine.krm (which imports ordinals 12 and 14 from our
// KRM32.dll beside it) and renders decorated frames through its export.
// Each frame must equal, byte for byte, the same frame worked out inside
// this host (reference composition + the stand-in's routines compiled in),
// and the digest the native build gives; the failure hook of the mask
// routine must give -1 with the output untouched. Exit code 0 or 1.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "hostlib/krm32_standin.h"
#include "tests/decorated/decorated_fixture.h"
#include "tests/decorated/standin_cases.h"
#include "tests/decorated/standin_model.h"
#include "tests/win/support/host_checks.h"

extern "C" int32_t KRAPI HostBuildMask(const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t,
                                       uint32_t, void*);
extern "C" int32_t KRAPI HostMergeFrame(uint8_t*, const uint8_t*, const uint8_t*, uint32_t,
                                        int32_t, int32_t, int32_t, uint32_t, uint32_t);

namespace {

typedef int32_t(KRAPI* ApplyFn)(void*, const EffFrame*, void*);
typedef int32_t(KRAPI* BuildMaskFn)(const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t,
                                    uint32_t, void*);
typedef int32_t(KRAPI* MergeFn)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, int32_t,
                                int32_t, int32_t, uint32_t, uint32_t);

CheckCount g_checks;

void Check(bool ok, const char* what, int index) {
    if (!g_checks.Count(ok)) std::printf("FAIL case %d: %s\n", index, what);
}

void* const kContext = reinterpret_cast<void*>(0x10);

// The whole output frame as it should be after the call: the sentinel
// everywhere, the region from the given merge routine.
std::vector<uint8_t> Expected(const DecoratedRequest& q, DecoratedFrames& frames,
                              BuildMaskFn build, MergeFn merge) {
    std::vector<uint8_t> out(frames.Bytes(), kOutSentinel);
    const std::vector<uint8_t> composed = frames.RegionOnlyComposition();
    const std::vector<uint8_t> box = frames.ExpectedBoxMask();
    std::vector<uint8_t> derived(box.size(), 0);
    if (build(box.data(), derived.data(), q.nWidth, q.nHeight, q.dwMaskParam, q.dwStyle,
              nullptr) < 0) {
        return out;
    }
    merge(out.data() + frames.RegionOffset(), composed.data(), derived.data(), q.dwMergeParam,
          q.nWidth, q.nHeight, frames.Pitch(), (q.dwStyle & EFF_STYLE_DECOR) != 0,
          q.dwMaskParam != 0);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    HMODULE plugin;
    ApplyFn apply = LoadApplyEffect<ApplyFn>(argc, argv, "usage: decorated_host PLUGIN.krm", &plugin);
    if (apply == nullptr) return 1;
    // The plug-in's own import brought KRM32.dll in; take its two routines by ordinal.
    HMODULE krm32 = GetModuleHandleA("KRM32.dll");
    if (krm32 == nullptr) {
        std::fprintf(stderr, "%s: KRM32.dll not loaded\n", argv[1]);
        return 1;
    }
    BuildMaskFn dllBuild = reinterpret_cast<BuildMaskFn>(
        ExportAddress(krm32, MAKEINTRESOURCEA(KRM32_ORDINAL_BUILD_MASK)));
    MergeFn dllMerge = reinterpret_cast<MergeFn>(
        ExportAddress(krm32, MAKEINTRESOURCEA(KRM32_ORDINAL_MERGE_FRAME)));
    if (dllBuild == nullptr || dllMerge == nullptr) {
        std::fprintf(stderr, "KRM32.dll: ordinal 12 or 14 missing\n");
        return 1;
    }

    int index = 0;
    for (const StandinCase& c : kStandinCases) {
        ++index;
        DecoratedFrames frames(c.q);
        const std::vector<uint8_t> inHost = Expected(c.q, frames, HostBuildMask, HostMergeFrame);
        const std::vector<uint8_t> viaDll = Expected(c.q, frames, dllBuild, dllMerge);
        const int32_t result = apply(kContext, frames.Frame(), reinterpret_cast<void*>(0x1234));
        Check(result == 1, "result 1", index);
        const std::vector<uint8_t> got(frames.Out(), frames.Out() + frames.Bytes());
        const long diff = FirstDiff(got, inHost);
        if (diff >= 0) std::printf("case %d: first differing byte %ld\n", index, diff);
        Check(diff < 0, "frame equals the in-host rendering", index);
        Check(FirstDiff(viaDll, inHost) < 0, "KRM32.dll's routines equal the compiled-in ones",
              index);
        const uint32_t digest = Fnv1a(got.data(), got.size());
        if (digest != c.frameDigest) {
            std::printf("case %d: digest %lu, native build %lu\n", index,
                        static_cast<unsigned long>(digest), static_cast<unsigned long>(c.frameDigest));
        }
        Check(digest == c.frameDigest, "frame digest equals the native build's", index);
    }

    // The mask routine failing (its documented hook) and an empty region:
    // -1, the output as it was.
    const DecoratedRequest failing[] = {
        {{64, 2, 2, 50, 40, 0.5f, EFF_DIR_GROW, 0x70, KRM32_MASK_PARAM_FAIL}, 0x00FFFFFF},
        {{720, 0, 0, 720, 480, 0.25f, EFF_DIR_SHRINK, 0x00, KRM32_MASK_PARAM_FAIL}, 0},
        {{40, 0, 0, 0, 10, 0.5f, EFF_DIR_GROW, 0x10, 0}, 0},
        {{40, 3, 4, 20, 0, 0.5f, EFF_DIR_GROW, 0x00, 2}, 0},
    };
    for (const DecoratedRequest& q : failing) {
        ++index;
        DecoratedFrames frames(q);
        Check(apply(kContext, frames.Frame(), nullptr) == -1, "result -1", index);
        Check(frames.OutputUntouched(), "output untouched", index);
    }

    return g_checks.Finish();
}
