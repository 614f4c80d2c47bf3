/*
 * Compares what one decorated call did with what its case expects, and returns the differences as
 * lines of text, an empty list meaning a match. The three checks for successful calls, routine
 * results and failure points each take the call's result, the recorded global-memory calls and the
 * recorded routine calls. All of them pass the memory record to TraceMismatches, which walks it
 * beside a trace string. CallMismatches goes furthest: it takes the block addresses from that
 * record and follows them into the arguments of both routines.
 */
#include "tests/decorated/decorated_checks.h"

#include <cstdio>
#include <cstring>

namespace {

using Problems = std::vector<std::string>;

std::string Hex(uintptr_t v) {
    // Room for "0x", 16 hex digits and the terminator, 19 bytes in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string Ptr(const void* p) { return Hex(reinterpret_cast<uintptr_t>(p)); }

// Both values must have the same type T, which is why callers write size_t{1} rather than 1;
// std::to_string limits T to arithmetic types.
template <typename T>
void ExpectEq(Problems& p, const char* what, const T& got, const T& want) {
    if (got == want) return;
    p.push_back(std::string(what) + ": " + std::to_string(got) + ", want " + std::to_string(want));
}

void ExpectPtr(Problems& p, const char* what, const void* got, const void* want) {
    if (got != want) p.push_back(std::string(what) + ": " + Ptr(got) + ", want " + Ptr(want));
}

void Append(Problems& to, const Problems& from) { to.insert(to.end(), from.begin(), from.end()); }

// One byte per region pixel with no row padding: 720 x 480 gives 345600.
size_t MaskBytes(const DecoratedRequest& q) {
    return static_cast<size_t>(q.nWidth) * static_cast<size_t>(q.nHeight);
}

// Each row counts as a whole frame pitch, however narrow the region is.
size_t ComposedBytes(const DecoratedFrames& frames) {
    return static_cast<size_t>(frames.Pitch()) * static_cast<size_t>(frames.Request().nHeight);
}

}  // namespace

Problems TraceMismatches(const char* trace, const std::vector<MemoryCall>& calls, size_t maskBytes,
                         size_t composedBytes) {
    std::vector<std::string> steps;
    // Splits the trace at single spaces; the last step ends at the terminator, where the loop
    // stops.
    for (const char* s = trace; *s != '\0';) {
        const char* end = std::strchr(s, ' ');
        if (end == nullptr) end = s + std::strlen(s);
        steps.emplace_back(s, end);
        s = *end == ' ' ? end + 1 : end;
    }
    Problems p;
    // Equal counts let the loop below index both lists with i.
    if (calls.size() != steps.size()) {
        p.push_back("global-memory calls: " + std::to_string(calls.size()) + ", want " +
                    std::to_string(steps.size()) + " (" + trace + ")");
        return p;
    }
    // Indexed by the block digit 1 to 3, so slot 0 stays unused.
    const void* handles[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < steps.size(); ++i) {
        const char letter = steps[i][0];
        const int block = steps[i][1] - '0';
        const MemoryCall& call = calls[i];
        const std::string at = "step " + std::to_string(i) + " " + steps[i] + ": ";
        const bool ok = letter >= 'A' && letter <= 'Z';
        // Setting bit 0x20 turns an upper-case letter into lower case, so "L2" and "l2" both
        // expect op 'l' and differ only in ok.
        const char op = static_cast<char>(letter | 0x20);
        // A different operation means that the two sequences no longer line up, so later
        // comparisons would only add noise. A wrong outcome, flag, size or handle is noted and the
        // walk goes on.
        if (call.op != op) {
            p.push_back(at + "call '" + std::string(1, call.op) + "'");
            return p;
        }
        if (call.ok != ok) p.push_back(at + (call.ok ? "succeeded" : "failed"));
        if (op == 'a') {
            handles[block] = call.handle;
            // 0x0042 is GMEM_MOVEABLE (0x0002) with GMEM_ZEROINIT (0x0040).
            if (call.flags != 0x0042u) p.push_back(at + "flags " + Hex(call.flags) + ", want 0x42");
            const size_t want = block == 3 ? composedBytes : maskBytes;
            if (call.size != want) {
                p.push_back(at + "size " + std::to_string(call.size) + ", want " +
                            std::to_string(want));
            }
        } else if (call.handle != handles[block]) {
            p.push_back(at + "handle " + Ptr(call.handle) + ", want " + Ptr(handles[block]));
        }
    }
    return p;
}

Problems CallMismatches(const CallCase& c, DecoratedFrames& frames, void* hostData, int32_t result,
                        const std::vector<MemoryCall>& memory, const Krm32Recorder& krm) {
    Problems p;
    const DecoratedRequest& q = c.q;
    ExpectEq(p, "result", result, 1);
    const size_t pitch = static_cast<size_t>(frames.Pitch());
    Append(p, TraceMismatches(kSuccessTrace, memory, MaskBytes(q), ComposedBytes(frames)));
    // The fixed indices below rely on a matching trace: in kSuccessTrace, entries 1, 3 and 5 are
    // the locks L1, L2 and L3, whose addresses the routines must receive.
    if (!p.empty()) return p;
    const void* boxPtr = memory[1].address;
    const void* derivedPtr = memory[3].address;
    const void* composedPtr = memory[5].address;

    // Exactly one mask call and then one merge call; entry 0 of each list is read only after this
    // holds.
    if (krm.order != std::vector<char>{'M', 'G'}) {
        p.push_back("routines called: " + std::string(krm.order.begin(), krm.order.end()) +
                    ", want MG (mask, then merge)");
        return p;
    }
    const MaskCall& m = krm.maskCalls[0];
    ExpectPtr(p, "mask: box mask", m.lpBoxMask, boxPtr);
    ExpectPtr(p, "mask: derived mask", m.lpDerivedMask, derivedPtr);
    ExpectEq(p, "mask: nWidth", m.nWidth, q.nWidth);
    ExpectEq(p, "mask: nHeight", m.nHeight, q.nHeight);
    ExpectEq(p, "mask: dwMaskParam", m.dwMaskParam, q.dwMaskParam);
    ExpectEq(p, "mask: dwStyle", m.dwStyle, q.dwStyle);
    ExpectPtr(p, "mask: lpHostData", m.lpHostData, hostData);
    if (!m.derivedAllZero) p.push_back("mask: derived mask not all zero on arrival");
    const long boxDiff = FirstDiff(m.boxMask, frames.ExpectedBoxMask());
    if (boxDiff >= 0) p.push_back("mask: box mask differs at byte " + std::to_string(boxDiff));
    // Counted apart from the byte comparison, against the number written in the case, so a mistake
    // shared with ExpectedBoxMask still shows. The first case expects 240 rows of 360 columns,
    // 86400.
    size_t ones = 0;
    for (uint8_t v : m.boxMask) ones += v == 0xFF;
    ExpectEq(p, "mask: 0xFF bytes in the box mask", ones, c.boxMaskOnes);

    const MergeCall& g = krm.mergeCalls[0];
    ExpectPtr(p, "merge: output region", g.lpOutRegion, frames.Out() + frames.RegionOffset());
    ExpectPtr(p, "merge: composed frame", g.lpComposed, composedPtr);
    ExpectPtr(p, "merge: derived mask", g.lpDerivedMask, derivedPtr);
    ExpectEq(p, "merge: dwMergeParam", g.dwMergeParam, q.dwMergeParam);
    ExpectEq(p, "merge: nWidth", g.nWidth, q.nWidth);
    ExpectEq(p, "merge: nHeight", g.nHeight, q.nHeight);
    ExpectEq(p, "merge: pitch", g.pitch, frames.Pitch());
    ExpectEq(p, "merge: style flag", g.dwStyleFlag, c.styleFlag);
    ExpectEq(p, "merge: mask flag", g.dwMaskFlag, c.maskFlag);
    // The merge routine must find the derived mask just as the mask routine left it; only the
    // first changed byte is reported.
    for (size_t i = 0; i < g.derivedMask.size(); ++i) {
        if (g.derivedMask[i] != DerivedPattern(i)) {
            p.push_back("derived mask byte " + std::to_string(i) + " changed between the routines");
            break;
        }
    }
    // The composition of the undecorated road, rows pitch apart, padding 0.
    const long composedDiff = FirstDiff(g.composed, frames.RegionOnlyComposition());
    if (composedDiff >= 0) {
        p.push_back("merge: composed frame differs at byte " + std::to_string(composedDiff));
    }
    // Looks at the bytes from 3 * nWidth up to the pitch in each composed row; a region 7 pixels
    // wide has its padding start at byte 21. The size test ends the loop early if the recorded
    // copy is shorter than nHeight rows.
    for (size_t r = 0; r < static_cast<size_t>(q.nHeight) && r * pitch < g.composed.size(); ++r) {
        for (size_t i = 3 * static_cast<size_t>(q.nWidth); i < pitch; ++i) {
            if (g.composed[r * pitch + i] != 0) {
                p.push_back("padding byte " + std::to_string(i) + " of composed row " +
                            std::to_string(r) + " not zero");
                // The break leaves only the inner loop; moving r to the last value ends the outer
                // one too, so one bad byte gives one message.
                r = static_cast<size_t>(q.nHeight);
                break;
            }
        }
    }
    // The region as the merge routine found it: still all sentinel, since the composition belongs
    // in the scratch block and not in the output.
    for (uint8_t v : g.outRegion) {
        if (v != kOutSentinel) {
            p.push_back("output region written before the merge routine");
            break;
        }
    }
    const long outside = frames.FirstTouchedOutsideRegion();
    if (outside >= 0) p.push_back("output byte " + std::to_string(outside) + " outside the region");
    return p;
}

// The success trace is expected even where the mask routine returns a negative value: all three
// blocks are held by then and are released in the same order. Such a case, for instance maskResult
// -1, wants result -1, no merge call and an untouched output.
Problems ResultMismatches(const ResultCase& c, const DecoratedFrames& frames, int32_t result,
                          const std::vector<MemoryCall>& memory, const Krm32Recorder& krm) {
    Problems p;
    ExpectEq(p, "result", result, c.expected);
    ExpectEq(p, "mask routine calls", krm.maskCalls.size(), size_t{1});
    ExpectEq(p, "merge routine calls", krm.mergeCalls.size(), size_t{c.mergeCalled ? 1u : 0u});
    if (!c.mergeCalled && !frames.OutputUntouched()) p.push_back("output changed without merge");
    Append(p, TraceMismatches(kSuccessTrace, memory, MaskBytes(frames.Request()),
                              ComposedBytes(frames)));
    return p;
}

// Every failure case must return -1, skip the merge routine and leave the output alone. They
// differ in the trace, which shows the blocks already held being released in reverse order, and in
// whether the mask routine ran.
Problems FailureMismatches(const FailureCase& c, const DecoratedFrames& frames, int32_t result,
                           const std::vector<MemoryCall>& memory, const Krm32Recorder& krm) {
    Problems p;
    ExpectEq(p, "result", result, -1);
    Append(p, TraceMismatches(c.trace, memory, MaskBytes(frames.Request()), ComposedBytes(frames)));
    ExpectEq(p, "mask routine calls", krm.maskCalls.size(), size_t{c.maskCalled ? 1u : 0u});
    ExpectEq(p, "merge routine calls", krm.mergeCalls.size(), size_t{0});
    if (!frames.OutputUntouched()) p.push_back("output changed");
    return p;
}
