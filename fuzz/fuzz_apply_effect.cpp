// Whole requests to krDLLApplyEffect, every field drawn from the input.
//
// Frames lie in guard-paged memory that ends right after the region's last
// byte, clips are read-only unless the output shares their memory, the
// record and the header are read-only and end at a page boundary. The host
// library is the recording fake (its merge copies the composed frame into
// the output) and global memory fails at random. After each call:
//   - the result is 1 or -1;
//   - -1 only for a refused request or a failure of scratch memory or of the
//     mask routine, and then no byte of any frame has changed;
//   - 1 means the region holds the reference frame and nothing else changed;
//   - no global memory is held.
// The same box and progress also go down the renderer's 4-byte road (RGBA
// frames, as the frei0r plug-in renders them): the composition, cached and
// streamed, into a frame of its own or over the outer clip, against a
// pixel-by-pixel model of 4-byte pixels.
// Any breach aborts. Built with QV_FUZZ this is a libFuzzer target; without
// it, a program that replays the files (or directories of files) it is given.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/global_memory.h"
#include "plugin/effect_api.h"
#include "render/box_transition.h"
#include "render/cpu.h"
#include "render/row_copy.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/recording_krm32.h"
#include "tests/support/reference_model.h"

#ifndef QV_FUZZ
#include <dirent.h>
#include <sys/stat.h>
#endif

// The harness's own per-byte loops carry no coverage: the fuzzer is steered
// by the plug-in's code alone, and runs several times faster.
#if defined(QV_FUZZ) && defined(__clang__)
#define QV_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define QV_NO_COVERAGE
#endif

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_apply_effect: %s\n", what);
    std::abort();
}

#define CHECK(cond)                                \
    do {                                           \
        if (!(cond)) Fail("check failed: " #cond); \
    } while (0)

// Reads the input front to back; past its end every value is 0.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
    int32_t I32() { return static_cast<int32_t>(U32()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Progress values worth hitting exactly.
const uint32_t kProgress[] = {
    0x00000000u, 0x80000000u, 0x3F800000u, 0x3F7FFFFFu, 0x3F000000u, 0x3E99999Au, 0x3F333333u,
    0x3DCCCCCDu, 0x3A83126Fu, 0x00000001u, 0x34000000u, 0x3F800001u, 0x7F800000u, 0xFF800000u,
    0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xBF800000u, 0x80000001u, 0x40000000u,
};

int32_t Width(Input& in) {
    switch (in.U8() & 3) {
        case 0:
            return static_cast<int32_t>(in.U8() % 70) - 2;  // small, a few bad
        case 1:
            return EFF_MAX_WIDTH + 2 - static_cast<int32_t>(in.U16() % 48);  // at the limit
        case 2:
            return static_cast<int32_t>(in.U16() % (EFF_MAX_WIDTH + 4));
        default:
            return in.I32();  // anything
    }
}

// A region field: small, relative to another value, or anything.
int32_t Field(Input& in, int32_t base) {
    const uint8_t sel = in.U8();
    switch (sel & 3) {
        case 0:
            return static_cast<int32_t>(in.U8() % 70) - 2;
        case 1:
            return static_cast<int32_t>(static_cast<int64_t>(base) + (in.U8() % 7) - 4);
        case 2:
            return static_cast<int32_t>(in.U8() % 8);
        default:
            return in.I32();
    }
}

float Progress(Input& in) {
    uint32_t bits;
    switch (in.U8() & 3) {
        case 0:
        case 1:
            bits = kProgress[in.U8() % (sizeof kProgress / sizeof kProgress[0])];
            break;
        case 2:
            bits = 0x3F800000u - (in.U8() + 1u);
            break;  // just below 1
        default:
            bits = in.U32();
            break;
    }
    float p;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// The frames of one request and what each held before the call.
struct Arena {
    std::unique_ptr<GuardedBuffer> mem;
    std::vector<uint8_t> before;
};

struct Frames {
    std::vector<Arena> arenas;
    uint8_t* out = nullptr;
    const uint8_t* a = nullptr;
    const uint8_t* b = nullptr;
    int outArena = -1;
    size_t outOffset = 0;
};

QV_NO_COVERAGE void Fill(uint8_t* p, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; i += 4) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t word = seed ^ (seed >> 15);
        std::memcpy(p + i, &word, n - i < 4 ? n - i : 4);
    }
}

QV_NO_COVERAGE int AddArena(Frames* f, size_t size, uint32_t seed) {
    Arena arena;
    arena.mem = std::make_unique<GuardedBuffer>(size);
    Fill(arena.mem->data(), size, seed);
    arena.before.assign(arena.mem->data(), arena.mem->data() + size);
    f->arenas.push_back(std::move(arena));
    return static_cast<int>(f->arenas.size()) - 1;
}

// Aliasing: 0 separate frames; 1 output on clip A; 2 output on clip B;
// 3 output on one frame that is both clips; 4 clips share one frame, the
// output apart. The output sits `shift` bytes after the shared clip.
void BuildFrames(Frames* f, size_t frameBytes, int alias, int32_t shift, uint32_t seed) {
    if (alias == 0 || alias == 4) {
        const int o = AddArena(f, frameBytes, seed);
        f->out = f->arenas[o].mem->data();
        f->outArena = o;
        const int a = AddArena(f, frameBytes, seed + 1);
        f->a = f->arenas[a].mem->data();
        if (alias == 4) {
            f->b = f->a;
        } else {
            const int b = AddArena(f, frameBytes, seed + 2);
            f->b = f->arenas[b].mem->data();
        }
    } else {
        const size_t back = static_cast<size_t>(shift < 0 ? -static_cast<int64_t>(shift) : shift);
        const int s = AddArena(f, frameBytes + back, seed);
        uint8_t* base = f->arenas[s].mem->data();
        uint8_t* clip = shift < 0 ? base + back : base;
        f->out = shift < 0 ? base : base + back;
        f->outArena = s;
        f->outOffset = static_cast<size_t>(f->out - base);
        const uint8_t* other = nullptr;
        if (alias != 3) {
            const int o = AddArena(f, frameBytes, seed + 3);
            other = f->arenas[o].mem->data();
        }
        f->a = (alias == 1 || alias == 3) ? clip : other;
        f->b = (alias == 2 || alias == 3) ? clip : other;
    }
    // Clips the output does not share are read-only: a write to them faults.
    for (size_t i = 0; i < f->arenas.size(); ++i) {
        if (static_cast<int>(i) != f->outArena) f->arenas[i].mem->SetReadOnly(true);
    }
}

// memcmp, for sizes that may be 0 (an empty vector has no data pointer).
QV_NO_COVERAGE bool SameBytes(const uint8_t* p, const std::vector<uint8_t>& want) {
    return want.empty() || std::memcmp(p, want.data(), want.size()) == 0;
}

QV_NO_COVERAGE bool Unchanged(const Frames& f) {
    for (const Arena& arena : f.arenas) {
        if (!SameBytes(arena.mem->data(), arena.before)) return false;
    }
    return true;
}

// Upper bounds that keep one run small. A request past them that the plug-in
// would accept is brought back within them.
constexpr int64_t kMaxFrameBytes = 3 << 19;  // 1.5 MB: 65536 rows of 1 pixel, 720 x 480
constexpr int64_t kMaxPixels = 360000;

struct Request {
    EffFrame frame;
    int32_t biWidth;
    bool nullContext, nullFrame, nullFormat, nullOut, nullA, nullB;
    int alias;
    int32_t shift;
    int32_t maskResult;
    uint32_t failSeed, failN;
    void* hostData;
    int32_t rgbaPad;   // bytes after each 4-byte row on the RGBA road
    bool rgbaInPlace;  // the RGBA road composes over its outer clip
};

Request Decode(Input& in) {
    Request r;
    std::memset(&r, 0, sizeof r);
    const uint8_t choice = in.U8();
    r.nullContext = (choice & 0x07) == 0x07;
    r.nullFrame = (choice & 0x1F) == 0x18;
    r.nullFormat = (choice & 0x1F) == 0x10;
    const uint8_t nulls = in.U8();
    r.nullOut = (nulls & 0x0F) == 1;
    r.nullA = (nulls & 0x0F) == 2;
    r.nullB = (nulls & 0x0F) == 3;
    r.alias = (nulls >> 4) % 5;
    r.shift = static_cast<int8_t>(in.U8());
    const bool rowShift = (in.U8() & 1) != 0;

    r.biWidth = Width(in);
    // Whole rows of the frame when asked for (and the frame is not too wide).
    const int32_t pitch = r.biWidth >= 0 && r.biWidth <= 1365 ? RefPitch(r.biWidth) : 37;
    if (rowShift) r.shift *= pitch;
    EffFrame& f = r.frame;
    f.hostOpaque00 = in.U32();
    f.hostOpaque10 = in.U32();
    f.hostOpaque18 = in.U32();
    f.hostOpaque2C = in.U32();
    f.hostOpaque30 = in.U32();
    f.dwFlags = in.U32();
    if (!(in.U8() & 3)) f.dwFlags &= ~EFF_DIR_MASK;
    f.dwStyle = in.U32();
    if (in.U8() & 1) f.dwStyle &= ~EFF_STYLE_DECOR;
    f.dwMergeParam = in.U32();
    f.dwMaskParam = in.U8() & 1 ? in.U32() : 0;
    f.fProgress = Progress(in);
    f.nLeft = Field(in, 0);
    f.nTop = Field(in, 0);
    f.nWidth = Field(in, static_cast<int32_t>(static_cast<uint32_t>(r.biWidth) -
                                              static_cast<uint32_t>(f.nLeft)));
    f.nHeight = Field(in, in.U8() & 1 ? EFF_MAX_HEIGHT : 0);
    r.maskResult = static_cast<int8_t>(in.U8());
    r.failSeed = in.U32();
    r.failN = in.U8() % 12;  // 0: never; 1: always; n: one call in n
    r.hostData = reinterpret_cast<void*>(static_cast<uintptr_t>(in.U32()));
    const uint8_t rgba = in.U8();
    r.rgbaPad = (rgba & 0x0F) % 9;
    r.rgbaInPlace = (rgba & 0x10) != 0;
    return r;
}

RefRequest ToRef(const Request& r) {
    const EffFrame& f = r.frame;
    return RefRequest{r.biWidth,   f.nLeft,   f.nTop,    f.nWidth,     f.nHeight,
                      f.fProgress, f.dwFlags, f.dwStyle, f.dwMaskParam};
}

// Bytes from a frame's first byte to just after the region's last pixel.
int64_t FrameBytes(const RefRequest& q) {
    if (q.nWidth <= 0 || q.nHeight <= 0) return 0;
    const int64_t pitch = RefPitch(q.biWidth);
    return (static_cast<int64_t>(q.nTop) + q.nHeight - 1) * pitch +
           (static_cast<int64_t>(q.nLeft) + q.nWidth) * 3;
}

QV_NO_COVERAGE void CheckBoxMask(const RefRequest& q) {
    const Krm32Recorder& rec = Krm32();
    if (rec.maskCalls.empty()) return;
    CHECK(rec.maskCalls.size() == 1);
    const MaskCall& call = rec.maskCalls[0];
    CHECK(call.nWidth == q.nWidth && call.nHeight == q.nHeight);
    CHECK(call.dwMaskParam == q.dwMaskParam && call.dwStyle == q.dwStyle);
    CHECK(call.derivedAllZero);
    const RefBox box = RefComputeBox(q);
    for (int32_t y = 0; y < q.nHeight; ++y) {
        for (int32_t x = 0; x < q.nWidth; ++x) {
            const bool inBox = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            CHECK(call.boxMask[static_cast<size_t>(y) * static_cast<size_t>(q.nWidth) +
                               static_cast<size_t>(x)] == (inBox ? 0xFF : 0));
        }
    }
    CHECK(rec.mergeCalls.size() == (rec.maskResult >= 0 ? 1u : 0u));
}

// The request's box on the 4-byte road: inputs read-only and ending at a
// guard page, the output too; the padding after each row is left alone.
void CheckRgbaRoad(const Request& r, const RefRequest& q) {
    if (RefClassify(q) != REF_BOX || q.nWidth <= 0 || q.nHeight <= 0) return;
    const size_t pitch = static_cast<size_t>(q.nWidth) * 4 + static_cast<size_t>(r.rgbaPad);
    // The scaler's pitch is 16 bits.
    if (pitch > 65535 || static_cast<int64_t>(q.nWidth) * q.nHeight > kMaxPixels) return;
    const size_t bytes =
        static_cast<size_t>(q.nHeight - 1) * pitch + static_cast<size_t>(q.nWidth) * 4;
    const bool grow = (q.dwFlags & EFF_DIR_GROW) != 0;
    const qv::BoxRect box = qv::ComputeBox(q.nWidth, q.nHeight, q.fProgress,
                                           grow ? qv::Direction::kGrow : qv::Direction::kShrink);
    const RefBox want = RefComputeBox(q);
    CHECK(box.boxLeft == want.left && box.boxRight == want.right && box.boxTop == want.top &&
          box.boxBottom == want.bottom);
    GuardedBuffer clipA(bytes), clipB(bytes), out(bytes);
    Fill(clipA.data(), bytes, r.failSeed + 11);
    Fill(clipB.data(), bytes, r.failSeed + 12);
    GuardedBuffer& outerClip = grow ? clipA : clipB;
    const uint8_t* inner = grow ? clipB.data() : clipA.data();
    const std::vector<uint8_t> outerBefore(outerClip.data(), outerClip.data() + bytes);
    for (int streamed = 0; streamed < 2; ++streamed) {
        Fill(out.data(), bytes, r.failSeed + 13);
        std::vector<uint8_t> expected(out.data(), out.data() + bytes);
        RefComposeBox(q.nWidth, q.nHeight, want, outerBefore.data(), inner, pitch, 4,
                      expected.data());
        uint8_t* dst = r.rgbaInPlace ? outerClip.data() : out.data();
        if (r.rgbaInPlace) {
            std::memcpy(outerClip.data(), outerBefore.data(), bytes);
            // The model keeps the padding of the frame it is drawn on.
            for (int32_t y = 0; y + 1 < q.nHeight; ++y) {
                const size_t pad =
                    static_cast<size_t>(y) * pitch + static_cast<size_t>(q.nWidth) * 4;
                std::memcpy(expected.data() + pad, outerBefore.data() + pad,
                            static_cast<size_t>(r.rgbaPad));
            }
        }
        clipA.SetReadOnly(!(r.rgbaInPlace && grow));
        clipB.SetReadOnly(!(r.rgbaInPlace && !grow));
        const uint8_t* outer = r.rgbaInPlace ? dst : outerClip.data();
        if (streamed != 0 && !qv::StreamHaveStores(qv::CpuFlags())) {
            clipA.SetReadOnly(false);
            clipB.SetReadOnly(false);
            return;
        }
        const qv::BoxFrame frame = {4, dst, outer, inner, q.nWidth, q.nHeight, pitch};
        CHECK(qv::ComposeBoxFrame(frame, box, qv::ComposeOptions{streamed != 0, 1}) == 1);
        CHECK(SameBytes(dst, expected));
        clipA.SetReadOnly(false);
        clipB.SetReadOnly(false);
        if (!r.rgbaInPlace) CHECK(SameBytes(outerClip.data(), outerBefore));
    }
}

void RunOne(const uint8_t* data, size_t size) {
    Input in(data, size);
    Request r = Decode(in);
    RefRequest q = ToRef(r);
    RefKind kind = RefClassify(q);
    if (kind != REF_REFUSED) {
        // Keep accepted requests small enough for one quick run.
        const int64_t pixels = static_cast<int64_t>(q.nWidth) * q.nHeight;
        if (FrameBytes(q) > kMaxFrameBytes || pixels > kMaxPixels) {
            r.frame.nHeight %= 8;
            r.frame.nTop %= 8;
            q = ToRef(r);
            kind = RefClassify(q);
        }
    }
    const bool emptyRegion = q.nWidth == 0 || q.nHeight == 0;
    const bool anyNullFrame = r.nullOut || r.nullA || r.nullB;
    const bool refused =
        r.nullFrame || r.nullFormat || kind == REF_REFUSED || (!emptyRegion && anyNullFrame);

    // A refused request gets frames with no accessible byte at all; an
    // accepted one gets frames that end right after the region.
    Frames frames;
    const size_t frameBytes = refused ? 0 : static_cast<size_t>(FrameBytes(q));
    BuildFrames(&frames, frameBytes, r.alias, refused ? 0 : r.shift, r.failSeed);
    r.frame.lpOutBits = r.nullOut ? nullptr : frames.out;
    r.frame.lpBitsA = r.nullA ? nullptr : frames.a;
    r.frame.lpBitsB = r.nullB ? nullptr : frames.b;

    // The header: only biWidth, the last four accessible bytes, read-only.
    GuardedBuffer header(8);
    std::memcpy(header.data() + 4, &r.biWidth, 4);
    header.SetReadOnly(true);
    r.frame.lpFormat =
        r.nullFormat ? nullptr : reinterpret_cast<const BITMAPINFOHEADER*>(header.data());
    GuardedBuffer record(sizeof(EffFrame));
    std::memcpy(record.data(), &r.frame, sizeof(EffFrame));
    record.SetReadOnly(true);
    GuardedBuffer nothing(0);  // an address where every access faults

    // Expected frame, from the clips' contents before the call.
    std::vector<uint8_t> expected;
    if (!refused && !r.nullContext) {
        std::vector<uint8_t> a(frames.a, frames.a + frameBytes);
        std::vector<uint8_t> b(frames.b, frames.b + frameBytes);
        expected.assign(frames.out, frames.out + frameBytes);
        CHECK(RefRender(q, a.data(), b.data(), expected.data()) == 1);
    }

    GmReset();
    Krm32Reset();
    Krm32().maskResult = r.maskResult;
    if (r.failN != 0) GmFailRandomly(r.failSeed, r.failN);
    int context = 0;
    const EffFrame* lpFrame = r.nullFrame     ? nullptr
                              : r.nullContext ? reinterpret_cast<const EffFrame*>(nothing.data())
                                              : reinterpret_cast<const EffFrame*>(record.data());
    const int32_t result =
        krDLLApplyEffect(r.nullContext ? nullptr : &context, lpFrame, r.hostData);
    GmFailRandomly(0, 0);

    bool memoryFailed = false;
    for (int i = 0; i < GmEventCount() && i < GM_MAX_EVENTS; ++i) {
        const GmEvent& e = GmEvents()[i];
        if ((e.op == GM_ALLOC || e.op == GM_LOCK) && !e.ok) memoryFailed = true;
    }
    CheckRgbaRoad(r, q);
    CHECK(result == 1 || result == -1);
    CHECK(GmBlocksHeld() == 0);
    CHECK(GmLocksHeld() == 0);
    if (r.nullContext) {
        CHECK(result == 1);
        CHECK(GmEventCount() == 0);
        CHECK(Unchanged(frames));
        return;
    }
    const bool decorated = kind == REF_BOX && (q.dwMaskParam != 0 || (q.dwStyle & EFF_STYLE_DECOR));
    if (!decorated || refused) CHECK(Krm32().maskCalls.empty() && Krm32().mergeCalls.empty());
    if (refused) {
        CHECK(result == -1);
        CHECK(GmEventCount() == 0);
        CHECK(Unchanged(frames));
        return;
    }
    if (memoryFailed || (decorated && emptyRegion)) CHECK(result == -1);
    if (decorated && !memoryFailed && !emptyRegion) {
        CheckBoxMask(q);
        CHECK(result == (r.maskResult < 0 ? -1 : 1));
    }
    if (result == -1) {
        CHECK(memoryFailed || decorated);
        CHECK(Unchanged(frames));
        return;
    }
    // Every arena as before, but for the output region.
    for (size_t i = 0; i < frames.arenas.size(); ++i) {
        std::vector<uint8_t> want = frames.arenas[i].before;
        if (static_cast<int>(i) == frames.outArena && frameBytes != 0) {
            std::memcpy(want.data() + frames.outOffset, expected.data(), frameBytes);
        }
        CHECK(SameBytes(frames.arenas[i].mem->data(), want));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunOne(data, size);
    return 0;
}

#ifndef QV_FUZZ
namespace {

int ReplayFile(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "fuzz_apply_effect: %s: cannot open\n", path);
        return 0;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    RunOne(bytes.data(), bytes.size());
    return 1;
}

// Replays a file, or every file of a directory (one level).
int Replay(const char* path, int* failures) {
    struct stat st;
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "fuzz_apply_effect: %s: no such file or directory\n", path);
        ++*failures;
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (!ReplayFile(path)) ++*failures;
        return 1;
    }
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        std::fprintf(stderr, "fuzz_apply_effect: %s: cannot read directory\n", path);
        ++*failures;
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') names.push_back(std::string(path) + "/" + e->d_name);
    }
    closedir(dir);
    int count = 0;
    for (const std::string& name : names) {
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (!ReplayFile(name.c_str())) ++*failures;
            ++count;
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_apply_effect FILE_OR_DIR...\n");
        return 2;
    }
    int failures = 0;
    int count = 0;
    for (int i = 1; i < argc; ++i) count += Replay(argv[i], &failures);
    if (count == 0 || failures != 0) {
        std::fprintf(stderr, "fuzz_apply_effect: %d inputs replayed, %d unreadable\n", count,
                     failures);
        return 1;
    }
    std::printf("fuzz_apply_effect: %d inputs replayed, no findings\n", count);
    return 0;
}
#endif
