/*
 * Compares a filled record with fixed tables of texts, words and byte ranges that must still hold
 * the fill byte. CheckDescriptor walks the three tables in turn and gathers a message for each
 * mismatch instead of stopping at the first. The caller must fill the record with kHostFill before
 * the plug-in writes to it.
 */
#include "tests/descriptor/descriptor_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Written out here rather than taken from the plug-in's headers, so that a
// wrong value there does not pass by agreeing with itself.
const DescriptorText kDescriptorTexts[3] = {
    {0, 25, "Stretch"},
    {45, 20, "Quorvandine"},
    {65, 129, "Vb grows into the frame in a rectangle that starts from the center."},
};

const DescriptorWord kDescriptorWords[9] = {
    {196, 0}, {200, 0x00030000u}, {204, 0x00010000u}, {208, 0x00020000u}, {212, 0x72u},
    {216, 0}, {220, 0},           {248, 0},           {264, 40},
};

// 25 is 0 + 25 and 194 is 65 + 129, the ends of two text fields, so a spill from either shows
// here.
const HostRange kHostRanges[5] = {
    {25, 45}, {194, 196}, {224, 248}, {252, 264}, {268, SIZE_MAX},
};

uint32_t ReadWord(const uint8_t* record, size_t offset) {
    const uint8_t* p = record + offset;
    // Low byte first: 00 00 03 00 gives 0x00030000. Widening before the shift keeps a top byte of
    // 0x80 or more out of the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

namespace {

std::string Describe(const char* what, size_t offset, unsigned long got, unsigned long want) {
    char line[160];
    std::snprintf(line, sizeof line, "%s at %lu is 0x%08lX, expected 0x%08lX", what,
                  static_cast<unsigned long>(offset), got, want);
    return line;
}

}  // namespace

// Needs at least 268 readable bytes, since size bounds only the range pass.
std::vector<std::string> CheckDescriptor(const uint8_t* record, size_t size) {
    std::vector<std::string> problems;
    for (const DescriptorText& t : kDescriptorTexts) {
        // Comparing the zero too rejects a longer text that merely begins as expected.
        const size_t n = std::strlen(t.text) + 1;  // with its zero byte
        if (std::memcmp(record + t.offset, t.text, n) != 0) {
            problems.push_back("text at " + std::to_string(t.offset) + " is not \"" + t.text +
                               "\" followed by a zero byte");
        }
    }
    for (const DescriptorWord& w : kDescriptorWords) {
        const uint32_t got = ReadWord(record, w.offset);
        if (got != w.value) {
            problems.push_back(Describe("word", w.offset, got, w.value));
        }
    }
    for (const HostRange& r : kHostRanges) {
        // With size 320, the open-ended range covers bytes 268 to 319.
        const size_t end = r.end < size ? r.end : size;
        for (size_t i = r.first; i < end; ++i) {
            if (record[i] != kHostFill) {
                problems.push_back(Describe("host byte", i, record[i], kHostFill));
            }
        }
    }
    return problems;
}
