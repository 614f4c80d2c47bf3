// What a host finds in its EffInfo record after krDLLGetEffInfo, checked
// byte by byte at the host's offsets (not through the struct), so a layout
// fault shows as well as a wrong value. Shared by the native tests and the
// Windows host that loads the real .krm.
#ifndef QUORVANDINE_TESTS_DESCRIPTOR_CHECK_H
#define QUORVANDINE_TESTS_DESCRIPTOR_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The byte the host fills its record with before the call.
constexpr uint8_t kHostFill = 0xCC;
// Longer than the 268 bytes the plug-in may write, to see that it stops there.
constexpr size_t kRecordBytes = 320;

struct DescriptorText {
    size_t offset;
    size_t capacity;
    const char* text;
};
struct DescriptorWord {
    size_t offset;
    uint32_t value;
};
struct HostRange {
    size_t first;
    size_t end;  // exclusive; SIZE_MAX: to the end of the record
};

extern const DescriptorText kDescriptorTexts[3];
extern const DescriptorWord kDescriptorWords[9];
// Every stretch the plug-in must leave as the host filled it.
extern const HostRange kHostRanges[5];

uint32_t ReadWord(const uint8_t* record, size_t offset);

// Problems found in a record of `size` bytes that was filled with kHostFill
// before the call; empty when the record is as the host expects.
std::vector<std::string> CheckDescriptor(const uint8_t* record, size_t size);

#endif  // QUORVANDINE_TESTS_DESCRIPTOR_CHECK_H
