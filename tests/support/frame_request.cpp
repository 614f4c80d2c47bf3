#include "tests/support/frame_request.h"

#include <cstring>

#include "tests/support/reference_model.h"

namespace {

// The host's limits on a request.
constexpr int32_t kMaxWidth = 21844;
constexpr int32_t kMaxHeight = 65536;

bool WithinLimits(const FrameCase& c) {
    if (c.biWidth < 0 || c.biWidth > kMaxWidth) return false;
    if (c.nLeft < 0 || c.nTop < 0 || c.nWidth < 0 || c.nHeight < 0) return false;
    if (static_cast<int64_t>(c.nLeft) + c.nWidth > c.biWidth) return false;
    return c.nHeight <= kMaxHeight;
}

}  // namespace

float ProgressFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

FrameLayout LayOutFrames(const FrameCase& c) {
    FrameLayout l = {0, kRefusedFrameBytes, kRefusedFrameBytes};
    if (!WithinLimits(c)) return l;
    l.pitch = static_cast<size_t>(RefPitch(c.biWidth));
    l.clipBytes = 0;
    if (c.nWidth > 0 && c.nHeight > 0) {
        l.clipBytes = (static_cast<size_t>(c.nTop) + static_cast<size_t>(c.nHeight) - 1) * l.pitch +
                      (static_cast<size_t>(c.nLeft) + static_cast<size_t>(c.nWidth)) * 3;
    }
    l.outBytes = (static_cast<size_t>(c.nTop) + static_cast<size_t>(c.nHeight) + 1) * l.pitch;
    return l;
}

void FillRandom(GuardedBuffer& b, std::mt19937& rng) {
    for (size_t i = 0; i < b.size(); ++i) b.data()[i] = static_cast<uint8_t>(rng() >> 24);
}

RequestBuffers::RequestBuffers(const FrameCase& c, uint32_t seed)
    : layout(LayOutFrames(c)),
      clipA(layout.clipBytes),
      clipB(layout.clipBytes),
      out(layout.outBytes),
      header(kHeaderBytes) {
    std::mt19937 rng(seed);
    FillRandom(clipA, rng);
    FillRandom(clipB, rng);
    FillRandom(out, rng);
    clipA.SetReadOnly(true);
    clipB.SetReadOnly(true);
    const uint32_t fields[2] = {40, static_cast<uint32_t>(c.biWidth)};
    std::memcpy(header.data(), fields, sizeof fields);
    header.SetReadOnly(true);
}

void* NoAccessPointer() {
    static GuardedBuffer nothing(0);
    return nothing.data();
}

int32_t ExpectedRender(const FrameCase& c, const FrameNulls& nulls, const uint8_t* clipA,
                       const uint8_t* clipB, uint8_t* expected) {
    const bool nonEmpty = c.nWidth > 0 && c.nHeight > 0;
    if (nulls.frame || nulls.format || (nonEmpty && (nulls.out || nulls.clipA || nulls.clipB))) {
        return -1;
    }
    const RefRequest q{c.biWidth,   c.nLeft,  c.nTop,     c.nWidth,     c.nHeight,
                       ProgressFromBits(c.progressBits), c.dwFlags, c.dwStyle, c.dwMaskParam};
    return RefRender(q, clipA, clipB, expected);
}

uint32_t RandomProgressBits(std::mt19937& rng) {
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    switch (rng() % 14) {
        case 0: return kP0;
        case 1: return kPNeg0;
        case 2: return 0x7F800000u | (rng() & 0x807FFFFFu) | 1u;   // some NaN
        case 3: return kP1;
        case 4: return kPBelow1;
        case 5: return 1u + rng() % 0x00800000u;                    // subnormal
        case 6: return 1u + rng() % 0x3F7FFFFFu;                    // any value in (0, 1)
        case 7: return 0x80000000u | (rng() % 0x7F800001u);         // any negative
        case 8: return kPNegInf;
        case 9: return 0x3F800001u + rng() % (0x7F800000u - 0x3F800001u);  // above 1
        case 10: return kPPosInf;
        default: return bits(unit(rng));                            // evenly in [0, 1)
    }
}

uint32_t RandomFlags(std::mt19937& rng) {
    const uint32_t grow = 0x00010000u;
    const uint32_t shrink = 0x00020000u;
    const uint32_t dirs[] = {grow, shrink, grow, shrink, grow | shrink, 0};
    uint32_t f = dirs[rng() % 6];
    if (rng() % 2) f |= rng() & ~(grow | shrink);
    return f;
}

FrameCase RandomRequest(std::mt19937& rng, SweepSize size) {
    const uint32_t decor = 0x70u;
    FrameCase c;
    c.biWidth = static_cast<int32_t>(rng() % size.widths);
    c.nLeft = c.biWidth ? static_cast<int32_t>(rng() % static_cast<uint32_t>(c.biWidth + 1)) : 0;
    c.nWidth = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.biWidth - c.nLeft + 1));
    c.nTop = static_cast<int32_t>(rng() % 4);
    c.nHeight = static_cast<int32_t>(rng() % (rng() % 8 ? size.rows : size.tallRows));
    if (rng() % 50 == 0) {   // now and then a larger frame, for larger scale factors
        c.biWidth = static_cast<int32_t>(rng() % 400);
        c.nLeft = static_cast<int32_t>(rng() % 8);
        c.nWidth = c.biWidth > c.nLeft ? c.biWidth - c.nLeft - static_cast<int32_t>(rng() % 2) : 0;
        c.nHeight = static_cast<int32_t>(rng() % 300);
    }
    c.progressBits = RandomProgressBits(rng);
    c.dwFlags = RandomFlags(rng);
    c.dwStyle = rng() % 2 ? rng() & ~decor : 0;
    c.dwMergeParam = rng();
    c.opaque = rng();
    c.hostData = rng() % 2 ? rng() : 0;
    return c;
}
