/*
 * Turns a test request into what a call needs: the reference model's request, the plug-in's
 * record, and guarded buffers of the right size with random contents. RequestBuffers first asks
 * LayOutFrames for the sizes, then fills the buffers from a seed and locks the clips and the
 * header. ExpectedRender handles null pointers itself and leaves the other requests to the model.
 */
#include "tests/support/frame_request.h"

#include <cstring>

#include "tests/support/reference_model.h"

float ProgressFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// dwMergeParam, opaque, hostData and nulls are left out, so the model's frame cannot depend on
// them.
RefRequest ModelRequest(const FrameCase& c) {
    return RefRequest{c.biWidth, c.nLeft,   c.nTop,
                      c.nWidth,  c.nHeight, ProgressFromBits(c.progressBits),
                      c.dwFlags, c.dwStyle, c.dwMaskParam};
}

void FillRequestFrame(EffFrame* f, const RefRequest& q, const BITMAPINFOHEADER* format,
                      uint8_t* out, const uint8_t* clipA, const uint8_t* clipB) {
    std::memset(f, 0, sizeof *f);
    f->lpOutBits = out;
    f->lpFormat = format;
    f->lpBitsA = clipA;
    f->lpBitsB = clipB;
    f->dwFlags = q.dwFlags;
    f->dwStyle = q.dwStyle;
    f->dwMaskParam = q.dwMaskParam;
    f->fProgress = q.fProgress;
    f->nLeft = q.nLeft;
    f->nTop = q.nTop;
    f->nWidth = q.nWidth;
    f->nHeight = q.nHeight;
}

void FillRequestFrame(EffFrame* f, const DecoratedRequest& q, const BITMAPINFOHEADER* format,
                      uint8_t* out, const uint8_t* clipA, const uint8_t* clipB) {
    // The cast picks the RefRequest overload; without it this function would call itself.
    // dwMergeParam has to be set afterwards, because that overload clears the whole record.
    FillRequestFrame(f, static_cast<const RefRequest&>(q), format, out, clipA, clipB);
    f->dwMergeParam = q.dwMergeParam;
}

FrameLayout LayOutFrames(const FrameCase& c) {
    FrameLayout l = {0, kRefusedFrameBytes, kRefusedFrameBytes};
    // This check must come first: the casts to size_t below would turn a negative place or size
    // into a huge one.
    if (!RefWithinLimits(ModelRequest(c))) return l;
    l.pitch = static_cast<size_t>(RefPitch(c.biWidth));
    l.clipBytes = c.nWidth > 0 && c.nHeight > 0 ? RegionEndBytes(ModelRequest(c)) : 0;
    // For a 20 x 6 region at 10, 2 of a 720-pixel-wide frame, clipBytes is 7 * 2160 + 30 * 3 =
    // 15210 and outBytes is 9 * 2160 = 19440.
    l.outBytes = (static_cast<size_t>(c.nTop) + static_cast<size_t>(c.nHeight) + 1) * l.pitch;
    return l;
}

void FillRandom(GuardedBuffer& b, std::mt19937& rng) {
    for (size_t i = 0; i < b.size(); ++i) b.data()[i] = static_cast<uint8_t>(rng() >> 24);
}

void FillBytes(uint8_t* p, size_t n, std::mt19937& rng) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

size_t RegionEndBytes(const RefRequest& q) {
    const size_t pitch = static_cast<size_t>(RefPitch(q.biWidth));
    return (static_cast<size_t>(q.nTop) + static_cast<size_t>(q.nHeight) - 1) * pitch +
           (static_cast<size_t>(q.nLeft) + static_cast<size_t>(q.nWidth)) * 3;
}

RegionFrames::RegionFrames(const RefRequest& q, std::mt19937& rng)
    : size(RegionEndBytes(q)), a(size), b(size), out(size) {
    FillBytes(a.data(), size, rng);
    FillBytes(b.data(), size, rng);
    FillBytes(out.data(), size, rng);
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
    // Locking has to follow the filling, or FillRandom itself would fault.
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

int32_t ExpectedRender(const FrameCase& c, const uint8_t* clipA, const uint8_t* clipB,
                       uint8_t* expected) {
    const bool nonEmpty = c.nWidth > 0 && c.nHeight > 0;
    const FrameNulls& n = c.nulls;
    // Null frames count only when the region has pixels; a null record or header is refused either
    // way.
    if (n.frame || n.format || (nonEmpty && (n.out || n.clipA || n.clipB))) return -1;
    return RefRender(ModelRequest(c), clipA, clipB, expected);
}
