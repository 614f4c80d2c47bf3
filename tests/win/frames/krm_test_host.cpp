// A host for Quorvandine.krm, run under Wine: loads the module through the
// loader, finds krDLLApplyEffect by name, and renders several hundred
// undecorated requests (the tables of tests/support/frame_cases.h that the
// native suites run, and a seeded sweep), checking every byte of each output
// frame against the reference model linked in, and the worked examples
// against their boxes worked out by hand.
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

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/frame_cases.h"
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

void Put32(uint8_t* record, size_t offset, uint32_t value) {
    std::memcpy(record + offset, &value, 4);
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Renders one case; returns an empty string when the result and every byte
// of the output frame are as the model says (and, given a box worked out by
// hand, as that box says), else what went wrong.
std::string RunCase(ApplyEffectFn apply, const FrameCase& c, uint32_t seed,
                    const BoxExpect* box = nullptr) {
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
    const int32_t want = ExpectedRender(c, clipA.data(), clipB.data(), expected.data());
    std::vector<uint8_t> boxFrame;
    if (box != nullptr) {
        boxFrame.assign(out.data(), out.data() + out.size());
        ExpectedBoxFrame(c, *box, pitch, clipA.data(), clipB.data(), boxFrame.data());
    }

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
        if (box != nullptr && out.data()[i] != boxFrame[i]) {
            std::snprintf(why, sizeof why, "byte %u is %u, the box worked out by hand gives %u",
                          static_cast<unsigned>(i), out.data()[i], boxFrame[i]);
            return why;
        }
    }
    return std::string();
}

std::string Describe(const FrameCase& c) {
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
    auto check = [&](const FrameCase& c, uint32_t seed, const BoxExpect* box) {
        const std::string why = RunCase(apply, c, seed, box);
        if (!checks.Count(why.empty()) && checks.failed() <= 20) {
            std::printf("FAIL %s (%s): %s\n", c.name.c_str(), Describe(c).c_str(), why.c_str());
        }
    };

    // A null context is 1 at once, without reading the record.
    if (!checks.Count(apply(nullptr, NoAccessPointer(), nullptr) == 1)) {
        std::printf("FAIL null lpContext: result is not 1\n");
    }

    uint32_t seed = 0;
    for (const BoxCase& c : WorkedExamples()) check(c.request, ++seed, &c.box);
    for (const FrameCase& c : RefusedCases()) check(c, ++seed, nullptr);
    for (const FrameCase& c : EmptyRegionCases()) check(c, ++seed, nullptr);
    for (const FrameCase& c : PitchFrames()) check(c, ++seed, nullptr);
    for (const FrameCase& base : IgnoredFieldBases()) {
        // The same seed for the base and its variants: the same clips, and
        // the model gives them all one frame.
        ++seed;
        check(base, seed, nullptr);
        for (const FrameCase& c : IgnoredFieldVariants(base)) check(c, seed, nullptr);
    }

    std::mt19937 rng(20261231u);
    for (uint32_t i = 0; i < 600; ++i)
        check(RandomCase(rng, SweepSize{61, 16, 90}), 100000u + i, nullptr);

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
