// A host for Quorvandine.krm, run under Wine: loads the module through the
// loader, finds krDLLApplyEffect by name, and renders several hundred
// undecorated requests, checking every byte of each output frame against the
// reference model linked in.
//
// Each request is built the way the host interface lays it out, from the
// byte offsets alone: 72 bytes, read-only, ending at a page boundary with an
// inaccessible page after it. The header ends right after biWidth; both
// clips are read-only and end at the last byte the region needs; the output
// frame (a spare row below the region) is pre-filled with random sentinel
// bytes, so a write anywhere outside the region, row padding included,
// shows, and a read or write past a buffer faults.
//
//   krm_test_host PLUGIN.krm                 run the cases; prints "N passed, M failed"
//   krm_test_host PLUGIN.krm --crash-check   a fault inside the plug-in must end the
//                                            process with an access violation, not hang
// Returns 0 when everything passed, else 1.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/frame_request.h"
#include "tests/support/guarded_buffer.h"
#include "tests/win/support/host_checks.h"

namespace {

typedef int32_t(__cdecl* ApplyEffectFn)(void* lpContext, const void* lpFrame, void* lpHostData);

// Byte offsets of the record's fields.
const size_t kHostOpaque00 = 0x00;
const size_t kOutBits = 0x04;
const size_t kFormat = 0x08;
const size_t kBitsA = 0x0C;
const size_t kHostOpaque10 = 0x10;
const size_t kBitsB = 0x14;
const size_t kHostOpaque18 = 0x18;
const size_t kFlags = 0x1C;
const size_t kStyle = 0x20;
const size_t kMergeParam = 0x24;
const size_t kMaskParam = 0x28;
const size_t kHostOpaque2C = 0x2C;
const size_t kHostOpaque30 = 0x30;
const size_t kProgress = 0x34;
const size_t kLeft = 0x38;
const size_t kTop = 0x3C;
const size_t kWidth = 0x40;
const size_t kHeight = 0x44;
const size_t kRecordBytes = 0x48;

const uint32_t GROW = 0x00010000u;
const uint32_t SHRINK = 0x00020000u;
const uint32_t DIRS = GROW | SHRINK;
const uint32_t DECOR = 0x70u;

// A request and which of its pointers the host leaves null.
struct Case : FrameCase {
    FrameNulls nulls = FrameNulls();
};

void Put32(uint8_t* record, size_t offset, uint32_t value) {
    std::memcpy(record + offset, &value, 4);
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Renders one case; returns an empty string when the result and every byte
// of the output frame are as expected, else what went wrong.
std::string RunCase(ApplyEffectFn apply, const Case& c, uint32_t seed) {
    RequestBuffers buffers(c, seed);
    const size_t pitch = buffers.layout.pitch;
    GuardedBuffer& clipA = buffers.clipA;
    GuardedBuffer& clipB = buffers.clipB;
    GuardedBuffer& out = buffers.out;
    const GuardedBuffer& header = buffers.header;

    GuardedBuffer record(kRecordBytes);
    uint8_t* r = record.data();
    for (size_t off : {kHostOpaque00, kHostOpaque10, kHostOpaque18, kHostOpaque2C, kHostOpaque30}) {
        Put32(r, off, c.opaque);
    }
    Put32(r, kOutBits, c.nulls.out ? 0 : Address(out.data()));
    Put32(r, kFormat, c.nulls.format ? 0 : Address(header.data()));
    Put32(r, kBitsA, c.nulls.clipA ? 0 : Address(clipA.data()));
    Put32(r, kBitsB, c.nulls.clipB ? 0 : Address(clipB.data()));
    Put32(r, kFlags, c.dwFlags);
    Put32(r, kStyle, c.dwStyle);
    Put32(r, kMergeParam, c.dwMergeParam);
    Put32(r, kMaskParam, c.dwMaskParam);
    Put32(r, kProgress, c.progressBits);
    Put32(r, kLeft, static_cast<uint32_t>(c.nLeft));
    Put32(r, kTop, static_cast<uint32_t>(c.nTop));
    Put32(r, kWidth, static_cast<uint32_t>(c.nWidth));
    Put32(r, kHeight, static_cast<uint32_t>(c.nHeight));
    record.SetReadOnly(true);

    std::vector<uint8_t> expected(out.data(), out.data() + out.size());
    const int32_t want = ExpectedRender(c, c.nulls, clipA.data(), clipB.data(), expected.data());

    const int32_t got = apply(NoAccessPointer(), c.nulls.frame ? nullptr : record.data(),
                              reinterpret_cast<void*>(static_cast<uintptr_t>(c.hostData)));

    char why[200];
    if (got != want) {
        std::snprintf(why, sizeof why, "result %d, want %d", static_cast<int>(got),
                      static_cast<int>(want));
        return why;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (out.data()[i] != expected[i]) {
            const size_t row = pitch ? i / pitch : 0;
            const size_t inRow = pitch ? i % pitch : i;
            std::snprintf(why, sizeof why, "byte %u (row %u, byte %u) is %u, want %u",
                          static_cast<unsigned>(i), static_cast<unsigned>(row),
                          static_cast<unsigned>(inRow), out.data()[i], expected[i]);
            return why;
        }
    }
    return std::string();
}

// The worked examples and the edge cases that matter.
std::vector<Case> TableCases() {
    std::vector<Case> v;
    // Boxes.
    v.push_back({"grow 720x480 at 0.5", 720, 0, 0, 720, 480, kPHalf, GROW});
    v.push_back({"shrink 720x480 at 0.25", 720, 0, 0, 720, 480, kPQuarter, SHRINK});
    v.push_back({"grow 719x483 at 0.3", 719, 0, 0, 719, 483, kP03, GROW});
    v.push_back({"grow 10x10 at 0.7 (box 2..8)", 10, 0, 0, 10, 10, kP07, GROW});
    v.push_back({"shrink 10x10 at 0.7", 10, 0, 0, 10, 10, kP07, SHRINK});
    v.push_back({"grow 5x3 at 0.1 (centre pixel)", 5, 0, 0, 5, 3, kP01, GROW});
    v.push_back({"shrink 5x3 at 0.1 (whole clip A)", 5, 0, 0, 5, 3, kP01, SHRINK});
    v.push_back({"grow 720x480 at 0.001 (empty box)", 720, 0, 0, 720, 480, kP0001, GROW});
    v.push_back({"grow 6x4 below 1 (full clip B)", 6, 0, 0, 6, 4, kPBelow1, GROW});
    v.push_back({"shrink 6x4 below 1 (2x2 box)", 6, 0, 0, 6, 4, kPBelow1, SHRINK});
    v.push_back({"grow 7x5 smallest positive", 7, 0, 0, 7, 5, 0x00000001u, GROW});
    v.push_back({"grow region at 10,2 of pitch 2160", 720, 10, 2, 20, 6, kPHalf, GROW});
    v.push_back({"shrink region at 10,2 of pitch 2160", 720, 10, 2, 20, 6, kPHalf, SHRINK});
    v.push_back({"grow region at the right edge", 33, 20, 3, 13, 9, kP03, GROW});
    v.push_back({"widest frame, whole width", 21844, 0, 0, 21844, 2, kPBelow1, GROW});
    v.push_back({"widest frame, region at its end", 21844, 21840, 1, 4, 3, kPHalf, SHRINK});
    v.push_back({"tallest region", 1, 0, 0, 1, 65536, kPHalf, GROW});
    v.push_back({"tallest region, shrink below 1", 2, 0, 0, 2, 65536, kPBelow1, SHRINK});
    // End points, with decoration asked and no (or both) direction bits.
    v.push_back({"0.0 is clip A", 9, 1, 2, 7, 5, kP0, 0, DECOR, 5});
    v.push_back({"-0.0 is clip A", 9, 1, 2, 7, 5, kPNeg0, 0, DECOR, 5});
    v.push_back({"NaN is clip A", 9, 1, 2, 7, 5, kPNaN, DIRS, DECOR, 5});
    v.push_back({"negative NaN is clip A", 9, 1, 2, 7, 5, 0xFFC00001u, SHRINK, 0x10});
    v.push_back({"1.0 is clip B", 9, 1, 2, 7, 5, kP1, 0, DECOR, 5});
    v.push_back({"1.0 with both bits is clip B", 9, 1, 2, 7, 5, kP1, DIRS, 0x40});
    v.push_back({"1.0 whole 720x480", 720, 0, 0, 720, 480, kP1, GROW});
    v.push_back({"0.0 whole 719x483", 719, 0, 0, 719, 483, kP0, SHRINK});
    // Out of range progress: the nearer end point.
    const uint32_t below[] = {0xBF800000u, kPNegInf, 0x80000001u, 0xFF7FFFFFu};
    const uint32_t above[] = {0x3F800001u, 0x40000000u, 0x7F7FFFFFu, kPPosInf};
    for (uint32_t p : below) v.push_back({"below 0 is clip A", 11, 1, 2, 9, 5, p, 0, DECOR, 1});
    for (uint32_t p : above) v.push_back({"above 1 is clip B", 11, 1, 2, 9, 5, p, DIRS, DECOR, 1});
    // Pitch: the last column of rows 2 and 3.
    for (int32_t w : {1, 4, 5, 352, 640, 719, 720, 721}) {
        v.push_back({"pitch of width " + std::to_string(w), w, w - 1, 2, 1, 2, kP0, 0});
        v.push_back({"pitch of width " + std::to_string(w) + ", box", w, 0, 1, w, 3, kP03, GROW});
    }
    v.push_back({"pitch of width 0", 0, 0, 2, 0, 2, kPHalf, GROW});
    // Empty regions, null frames allowed.
    for (uint32_t p : {kP0, kPHalf, kP1}) {
        for (uint32_t dir : {GROW, SHRINK}) {
            v.push_back({"empty 0x5", 12, 3, 2, 0, 5, p, dir});
            v.push_back({"empty 5x0", 12, 3, 2, 5, 0, p, dir});
            v.push_back({"empty 0x0", 12, 3, 2, 0, 0, p, dir});
            Case none = {"empty 0x5, null frames", 12, 3, 2, 0, 5, p, dir};
            none.nulls.out = none.nulls.clipA = none.nulls.clipB = true;
            v.push_back(none);
            Case oneNull = {"empty 5x0, null clip A", 12, 3, 2, 5, 0, p, dir};
            oneNull.nulls.clipA = true;
            v.push_back(oneNull);
        }
    }
    // Fields and bits that change nothing.
    for (uint32_t dir : {GROW, SHRINK}) {
        for (uint32_t p : {kP03, kP0, kP1}) {
            Case c = {"ignored: host fields all ones", 17, 3, 2, 13, 7, p, dir};
            c.opaque = 0xFFFFFFFFu;
            v.push_back(c);
            c = {"ignored: host fields", 17, 3, 2, 13, 7, p, dir};
            c.opaque = 0xDEADBEEFu;
            v.push_back(c);
            v.push_back({"ignored: other dwFlags bits", 17, 3, 2, 13, 7, p, dir | ~DIRS});
            v.push_back({"ignored: dwStyle outside 0x70", 17, 3, 2, 13, 7, p, dir, ~DECOR});
            c = {"ignored: dwMergeParam, lpHostData", 17, 3, 2, 13, 7, p, dir};
            c.dwMergeParam = 0xFFFFFFFFu;
            c.hostData = 0x12345678u;
            v.push_back(c);
        }
    }
    // Refused: -1 and nothing written, whatever the progress.
    for (uint32_t p : {kPHalf, kP0, kP1, kPNaN}) {
        auto add = [&](const char* name, int32_t biWidth, int32_t l, int32_t t, int32_t w,
                       int32_t h) { v.push_back({name, biWidth, l, t, w, h, p, GROW}); };
        const struct {
            const char* name;
            bool FrameNulls::*pointer;
        } nullPointers[] = {{"refused: null lpFrame", &FrameNulls::frame},
                            {"refused: null lpFormat", &FrameNulls::format},
                            {"refused: null lpOutBits", &FrameNulls::out},
                            {"refused: null lpBitsA", &FrameNulls::clipA},
                            {"refused: null lpBitsB", &FrameNulls::clipB}};
        for (const auto& n : nullPointers) {
            Case c = {n.name, 9, 2, 1, 6, 4, p, GROW};
            c.nulls.*n.pointer = true;
            v.push_back(c);
        }
        add("refused: biWidth -1", -1, 0, 0, 0, 0);
        add("refused: biWidth 21845", 21845, 0, 0, 4, 2);
        add("refused: biWidth INT_MAX", INT_MAX, 0, 0, 4, 2);
        add("refused: nLeft -1", 9, -1, 1, 6, 4);
        add("refused: nTop -1", 9, 2, -1, 6, 4);
        add("refused: nWidth -6", 9, 2, 1, -6, 4);
        add("refused: nHeight -4", 9, 2, 1, 6, -4);
        add("refused: nTop INT_MIN", 9, 2, INT_MIN, 6, 4);
        add("refused: past the right edge", 9, 3, 1, 7, 4);
        add("refused: nLeft INT_MAX", 9, INT_MAX, 1, 1, 4);
        add("refused: nWidth INT_MAX", 9, 1, 1, INT_MAX, 4);
        add("refused: nLeft + nWidth wraps", 9, INT_MAX, 1, INT_MAX, 4);
        add("refused: nHeight 65537", 9, 2, 1, 6, 65537);
        add("refused: nHeight INT_MAX", 9, 2, 1, 6, INT_MAX);
    }
    for (uint32_t p : {kPHalf, kPBelow1, 0x00000001u}) {
        v.push_back({"refused: no direction", 9, 2, 1, 6, 4, p, 0});
        v.push_back({"refused: other bits only", 9, 2, 1, 6, 4, p, ~DIRS});
        v.push_back({"refused: both directions", 9, 2, 1, 6, 4, p, DIRS});
        v.push_back({"refused: both directions, decorated", 9, 2, 1, 6, 4, p, DIRS, DECOR, 3});
    }
    return v;
}

// The request of the sweep; one in ten spoiled, one way or another.
Case RandomCase(std::mt19937& rng) {
    Case c;
    static_cast<FrameCase&>(c) = RandomRequest(rng, SweepSize{61, 16, 90});
    c.name = "sweep";
    switch (rng() % 40) {
        case 0: c.nLeft = -1; break;
        case 1: c.nTop = -1; break;
        case 2: c.nWidth = c.biWidth - c.nLeft + 1; break;
        case 3: c.nHeight = -1; break;
        default: break;
    }
    return c;
}

std::string Describe(const Case& c) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "biWidth %d region %d,%d %dx%d progress 0x%08X flags 0x%08X style 0x%08X",
                  static_cast<int>(c.biWidth), static_cast<int>(c.nLeft), static_cast<int>(c.nTop),
                  static_cast<int>(c.nWidth), static_cast<int>(c.nHeight),
                  static_cast<unsigned>(c.progressBits), static_cast<unsigned>(c.dwFlags),
                  static_cast<unsigned>(c.dwStyle));
    return text;
}

int RunAll(ApplyEffectFn apply) {
    CheckCount checks;
    auto check = [&](const Case& c, uint32_t seed) {
        const std::string why = RunCase(apply, c, seed);
        if (!checks.Count(why.empty()) && checks.failed() <= 20) {
            std::printf("FAIL %s (%s): %s\n", c.name.c_str(), Describe(c).c_str(), why.c_str());
        }
    };

    // A null context is 1 at once, without reading the record.
    if (!checks.Count(apply(nullptr, NoAccessPointer(), nullptr) == 1)) {
        std::printf("FAIL null lpContext: result is not 1\n");
    }

    const std::vector<Case> table = TableCases();
    for (size_t i = 0; i < table.size(); ++i) check(table[i], static_cast<uint32_t>(i + 1));

    std::mt19937 rng(20261231u);
    for (uint32_t i = 0; i < 600; ++i) check(RandomCase(rng), 100000u + i);

    return checks.Finish();
}

// Child of --crash-check: a request whose clip A ends 4 bytes in, though the
// region needs 16 rows. The first frame copies clip A, so the plug-in reads
// the guard page after it.
int CrashChild(ApplyEffectFn apply) {
    GuardedBuffer clip(4), out(16 * 16), header(kHeaderBytes), record(kRecordBytes);
    Put32(header.data(), 4, 4);
    uint8_t* r = record.data();
    std::memset(r, 0, kRecordBytes);
    Put32(r, kOutBits, Address(out.data()));
    Put32(r, kFormat, Address(header.data()));
    Put32(r, kBitsA, Address(clip.data()));
    Put32(r, kBitsB, Address(clip.data()));
    Put32(r, kWidth, 4);
    Put32(r, kHeight, 16);
    apply(NoAccessPointer(), r, nullptr);
    std::printf("the plug-in read past a guard page without a fault\n");
    return 0;
}

// Runs CrashChild in a process of its own: it must end, within a minute,
// with an access violation (no debugger, no dialog waiting for a user).
int CrashCheck(const char* plugin) {
    char exe[MAX_PATH];
    if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0) return 1;
    std::string command = std::string("\"") + exe + "\" \"" + plugin + "\" --crash-child";
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        std::printf("cannot start %s (error %lu)\n", exe, GetLastError());
        return 1;
    }
    int result = 1;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        std::printf("a fault in the plug-in left the process hanging\n");
        TerminateProcess(pi.hProcess, 1);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        if (code == static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) {
            std::printf("a fault in the plug-in ends the process (exit 0x%08lX)\n", code);
            result = 0;
        } else {
            std::printf("the faulting process ended with 0x%08lX, not an access violation\n", code);
        }
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    HMODULE module;
    ApplyEffectFn apply = LoadApplyEffect<ApplyEffectFn>(
        argc, argv, "usage: krm_test_host PLUGIN.krm [--crash-check]", &module);
    if (apply == nullptr) return 1;
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "--crash-check") return CrashCheck(argv[1]);
    if (mode == "--crash-child") return CrashChild(apply);
    if (!mode.empty()) {
        std::fprintf(stderr, "krm_test_host: unknown option %s\n", argv[2]);
        return 1;
    }
    return RunAll(apply);
}
