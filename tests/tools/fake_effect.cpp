// A stand-in effect module: for krm-host --info a descriptor with texts and
// words that differ at every offset, so a misread offset shows; for the
// tools' error paths a krDLLApplyEffect that fails half-way through.
#include <cstdint>
#include <cstring>

extern "C" __declspec(dllexport) int32_t __cdecl krDLLGetEffInfo(void* lpInfo) {
    unsigned char* info = static_cast<unsigned char*>(lpInfo);
    if (info == nullptr) return 1;
    std::strcpy(reinterpret_cast<char*>(info + 0), "FakeGroup");
    std::strcpy(reinterpret_cast<char*>(info + 45), "FakeName");
    std::strcpy(reinterpret_cast<char*>(info + 65),
                "A description long enough to pass offset 128 of the record, "
                "where the words start soon after it.");
    static const int kOffsets[] = {196, 200, 204, 208, 212, 216, 220, 248, 264};
    for (int i = 0; i < 9; ++i) {
        const uint32_t word = 0x11111111u * static_cast<uint32_t>(i + 1);
        std::memcpy(info + kOffsets[i], &word, sizeof word);
    }
    return 1;
}

// Where the request holds fProgress.
const int kProgressOffset = 0x34;

// Leaves the output as it is (the host filled it with clip A) until progress
// 0.5, then returns -1.
extern "C" __declspec(dllexport) int32_t
    __cdecl krDLLApplyEffect(void*, const void* lpFrame, void*) {
    float progress = 1.0f;
    std::memcpy(&progress, static_cast<const unsigned char*>(lpFrame) + kProgressOffset,
                sizeof progress);
    return progress < 0.5f ? 1 : -1;
}
