/*
 * Runs one render request through krDLLApplyEffect and judges the frame it leaves. RunCase copies
 * the clips and the output into a RigResult around the call, so the checks work on plain vectors
 * after the guarded buffers are gone. Each check picks its own wanted frame and hands it to
 * SameFrame, which compares the whole buffer, so a write outside the region fails as surely as a
 * wrong pixel.
 */
#include "tests/unit/frame_rig.h"

#include <cstddef>
#include <cstring>

#include "tests/support/guarded_buffer.h"

namespace {

// The record as the plug-in may read it: up to and including nHeight.
constexpr size_t kRecordBytes = offsetof(EffFrame, nHeight) + sizeof(int32_t);
// RunCase copies kRecordBytes out of a whole EffFrame; a later field or tail padding would be cut
// off.
static_assert(kRecordBytes == sizeof(EffFrame), "nothing follows nHeight in the record");

// The header as far as biWidth: reading any later field faults.
static_assert(kHeaderBytes == offsetof(BITMAPINFOHEADER, biWidth) + sizeof(int32_t),
              "the header ends right after biWidth");

::testing::AssertionResult SameFrame(const std::vector<uint8_t>& got,
                                     const std::vector<uint8_t>& want, size_t pitch) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "frame sizes differ";
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            // With pitch 2160, byte 4350 is reported as row 2, byte 30, pixel 10; a zero pitch
            // counts as one row, avoiding a division by zero.
            const size_t row = pitch ? i / pitch : 0;
            const size_t inRow = pitch ? i % pitch : i;
            return ::testing::AssertionFailure()
                   << "first difference at byte " << i << " (row " << row << ", byte " << inRow
                   << " = pixel " << inRow / 3 << "): got " << int(got[i]) << ", want "
                   << int(want[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

RigResult RunCase(const FrameCase& c, uint32_t seed) {
    const FrameNulls& nulls = c.nulls;
    RigResult r;
    RequestBuffers buffers(c, seed);
    r.pitch = buffers.layout.pitch;
    GuardedBuffer& clipA = buffers.clipA;
    GuardedBuffer& clipB = buffers.clipB;
    GuardedBuffer& out = buffers.out;
    const GuardedBuffer& header = buffers.header;

    EffFrame f;
    // A null case only withholds the pointer: the buffer still exists, so the snapshots below hold
    // either way.
    FillRequestFrame(
        &f, ModelRequest(c),
        nulls.format ? nullptr : reinterpret_cast<const BITMAPINFOHEADER*>(header.data()),
        nulls.out ? nullptr : out.data(), nulls.clipA ? nullptr : clipA.data(),
        nulls.clipB ? nullptr : clipB.data());
    f.hostOpaque00 = f.hostOpaque10 = f.hostOpaque18 = f.hostOpaque2C = f.hostOpaque30 = c.opaque;
    f.dwMergeParam = c.dwMergeParam;
    GuardedBuffer record(kRecordBytes);
    std::memcpy(record.data(), &f, kRecordBytes);
    // Only after the copy above, which would fault on a read-only page.
    record.SetReadOnly(true);

    r.before.assign(out.data(), out.data() + out.size());
    r.clipA.assign(clipA.data(), clipA.data() + clipA.size());
    r.clipB.assign(clipB.data(), clipB.data() + clipB.size());

    const EffFrame* lpFrame =
        nulls.frame ? nullptr : reinterpret_cast<const EffFrame*>(record.data());
    r.result = krDLLApplyEffect(NoAccessPointer(), lpFrame, reinterpret_cast<void*>(c.hostData));
    r.out.assign(out.data(), out.data() + out.size());

    // Starting from the sentinel makes every byte the model leaves alone one the call must leave
    // alone too.
    r.expected = r.before;
    r.expectedResult = ExpectedRender(c, clipA.data(), clipB.data(), r.expected.data());
    return r;
}

::testing::AssertionResult MatchesModel(const RigResult& r) {
    if (r.result != r.expectedResult) {
        return ::testing::AssertionFailure()
               << "result " << r.result << ", want " << r.expectedResult;
    }
    return SameFrame(r.out, r.expected, r.pitch);
}

::testing::AssertionResult MatchesBox(const FrameCase& c, const RigResult& r, BoxExpect box) {
    if (r.result != 1) return ::testing::AssertionFailure() << "result " << r.result << ", want 1";
    std::vector<uint8_t> want = r.before;
    ExpectedBoxFrame(c, box, r.pitch, r.clipA.data(), r.clipB.data(), want.data());
    return SameFrame(r.out, want, r.pitch);
}

::testing::AssertionResult Untouched(const RigResult& r) {
    // The result code is not compared here, so callers check r.result themselves.
    return SameFrame(r.out, r.before, r.pitch);
}
