#include "tests/inplace/inplace_cases.h"

#include <cstdio>
#include <cstring>

#include "tests/support/frame_request.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference_model.h"

namespace {

// Distinct bytes in every position of both clips, so a pixel read from the
// wrong place or the wrong clip shows.
void FillClip(uint8_t* p, size_t n, uint32_t seed) {
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        p[i] = static_cast<uint8_t>(s >> 16);
    }
}

EffFrame Request(const InplaceCase& c, const BITMAPINFOHEADER* format, uint8_t* out,
                 const uint8_t* a, const uint8_t* b) {
    const RefRequest q = {c.g.biWidth, c.g.nLeft,   c.g.nTop,
                          c.g.nWidth,  c.g.nHeight, ProgressFromBits(c.progressBits),
                          c.dwFlags,   c.dwStyle,   c.dwMaskParam};
    EffFrame f;
    FillRequestFrame(&f, q, format, out, a, b);
    return f;
}

// The shared buffer holds the aliased clip `margin` bytes in, with room for
// an output shifted up to a margin either way.
struct Layout {
    size_t frameBytes, margin, total;
};

Layout LayoutOf(const InplaceCase& c) {
    const size_t pitch = static_cast<size_t>(RefPitch(c.g.biWidth));
    Layout l;
    l.frameBytes = pitch * static_cast<size_t>(c.g.rows);
    l.margin = 2 * pitch + 8;
    l.total = l.frameBytes + 2 * l.margin;
    return l;
}

struct InplaceSetup {
    Layout l;
    GuardedBuffer shared;  // the aliased clip and the output
    GuardedBuffer other;   // the clip that is not aliased, read-only
    BITMAPINFOHEADER format;
    std::vector<uint8_t> before;  // the shared buffer before the call
    EffFrame request;

    explicit InplaceSetup(const InplaceCase& c)
        : l(LayoutOf(c)), shared(l.total), other(l.frameBytes) {
        std::memset(&format, 0, sizeof format);
        format.biWidth = c.g.biWidth;
        // The clip contents depend on which clip it is, not where it lies.
        FillClip(shared.data(), l.total, 7);
        uint8_t* aliased = shared.data() + l.margin;
        FillClip(aliased, l.frameBytes, c.alias == OUT_ON_B ? 2 : 1);
        FillClip(other.data(), l.frameBytes, c.alias == OUT_ON_B ? 1 : 2);
        other.SetReadOnly(true);
        before.assign(shared.data(), shared.data() + l.total);
        uint8_t* out = aliased + c.shift;
        const uint8_t* a = c.alias != OUT_ON_B ? aliased : other.data();
        const uint8_t* b = c.alias != OUT_ON_A ? aliased : other.data();
        request = Request(c, &format, out, a, b);
    }
};

}  // namespace

std::vector<InplaceCase> OneBandCases() {
    const InplaceGeometry wide = {37, 23, 3, 2, 29, 17};  // pitch 112
    const InplaceGeometry tall = {7, 40, 1, 3, 5, 33};    // pitch 24
    return {
        // Side strips, no top band: boxLeft 1, boxTop 0.
        {wide, OUT_ON_B, 112, EFF_DIR_SHRINK, 0x3DCCCCCDu /* 0.1 */, 0, 0},
        {wide, OUT_ON_A, 112, EFF_DIR_GROW, 0x3F733333u /* 0.95 */, 0, 0},
        // Top and bottom bands, no side strips: boxLeft 0, boxTop 1.
        {tall, OUT_ON_B, 24, EFF_DIR_SHRINK, 0x3DCCCCCDu /* 0.1 */, 0, 0},
        {tall, OUT_ON_A, 24, EFF_DIR_GROW, 0x3F733333u /* 0.95 */, 0, 0},
    };
}

std::vector<InplaceCase> InplaceCases() {
    const InplaceGeometry geometries[] = {
        {37, 23, 3, 2, 29, 17},  // odd sizes, row padding, region not at 0,0
        {16, 12, 0, 0, 16, 12},  // even sizes, the whole frame
    };
    const uint32_t progress[] = {0x00000000u, 0x3E99999Au /* 0.3 */, 0x3F000000u /* 0.5 */,
                                 0x3F7FFFFFu, 0x3F800000u};
    const uint32_t directions[] = {EFF_DIR_GROW, EFF_DIR_SHRINK};
    const uint32_t decor[][2] = {{0, 0}, {0x10, 0}, {0, 3}};  // dwStyle, dwMaskParam
    std::vector<InplaceCase> cases;
    for (const InplaceGeometry& g : geometries) {
        const int32_t pitch = RefPitch(g.biWidth);
        const int32_t shifts[] = {0, pitch, -pitch, 3, -5, 1};
        for (InplaceAlias alias : {OUT_ON_A, OUT_ON_B, OUT_ON_AB}) {
            for (int32_t shift : shifts) {
                for (uint32_t dir : directions) {
                    for (uint32_t p : progress) {
                        for (const auto& d : decor) {
                            cases.push_back(InplaceCase{g, alias, shift, dir, p, d[0], d[1]});
                        }
                    }
                }
            }
        }
    }
    // Boxes that leave only one kind of band: the outer clip's bands still
    // overlap an output a row onto it, and still need their copy.
    for (const InplaceCase& c : OneBandCases()) cases.push_back(c);
    return cases;
}

std::vector<InplaceCase> StagingCases() {
    const InplaceGeometry g = {37, 23, 3, 2, 29, 17};  // pitch 112
    std::vector<InplaceCase> cases = {
        {g, OUT_ON_B, 0, EFF_DIR_GROW, 0x3F000000u, 0, 0},     // output is the inner clip
        {g, OUT_ON_A, 0, EFF_DIR_SHRINK, 0x3E99999Au, 0, 0},   // output is the inner clip
        {g, OUT_ON_A, 112, EFF_DIR_GROW, 0x3F000000u, 0, 0},   // a row onto the outer clip
        {g, OUT_ON_A, -5, EFF_DIR_SHRINK, 0x3F7FFFFFu, 0, 0},  // a few bytes onto the inner clip
        {g, OUT_ON_A, 3, EFF_DIR_GROW, 0x00000000u, 0, 0},     // end point, shifted a pixel
        {g, OUT_ON_B, -112, EFF_DIR_GROW, 0x3F800000u, 0, 0},  // end point, shifted a row
        {g, OUT_ON_AB, 112, EFF_DIR_GROW, 0x3F000000u, 0, 0},  // both clips, two copies
    };
    // Only one kind of band around the box, a row onto the outer clip.
    for (const InplaceCase& c : OneBandCases()) cases.push_back(c);
    return cases;
}

std::string DescribeInplaceCase(const InplaceCase& c) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "biWidth %d region %d,%d %dx%d, output on clip %s %+d bytes, %s, progress "
                  "0x%08X, dwStyle 0x%X, dwMaskParam %u",
                  static_cast<int>(c.g.biWidth), static_cast<int>(c.g.nLeft),
                  static_cast<int>(c.g.nTop), static_cast<int>(c.g.nWidth),
                  static_cast<int>(c.g.nHeight),
                  c.alias == OUT_ON_A   ? "A"
                  : c.alias == OUT_ON_B ? "B"
                                        : "A = clip B",
                  static_cast<int>(c.shift), c.dwFlags == EFF_DIR_GROW ? "grow" : "shrink",
                  static_cast<unsigned>(c.progressBits), static_cast<unsigned>(c.dwStyle),
                  static_cast<unsigned>(c.dwMaskParam));
    return text;
}

std::string RunInplaceCase(ApplyEffectFn apply, const InplaceCase& c) {
    InplaceSetup in(c);
    const size_t pitch = static_cast<size_t>(RefPitch(c.g.biWidth));
    const size_t outOffset =
        static_cast<size_t>(static_cast<std::ptrdiff_t>(in.l.margin) + c.shift);

    // The same request on separate buffers: read-only clips with the same
    // contents, an output holding what the shared buffer held there.
    GuardedBuffer a(in.l.frameBytes), b(in.l.frameBytes), out(in.l.frameBytes);
    const uint8_t* aliasedBefore = in.before.data() + in.l.margin;
    std::memcpy(a.data(), c.alias != OUT_ON_B ? aliasedBefore : in.other.data(), in.l.frameBytes);
    std::memcpy(b.data(), c.alias != OUT_ON_A ? aliasedBefore : in.other.data(), in.l.frameBytes);
    std::memcpy(out.data(), in.before.data() + outOffset, in.l.frameBytes);
    a.SetReadOnly(true);
    b.SetReadOnly(true);
    EffFrame separate = Request(c, &in.format, out.data(), a.data(), b.data());
    int context = 0;
    const int32_t separateResult = apply(&context, &separate, nullptr);
    if (separateResult != 1) return "separate buffers: result " + std::to_string(separateResult);

    const int32_t inplaceResult = apply(&context, &in.request, nullptr);
    if (inplaceResult != 1) return "in place: result " + std::to_string(inplaceResult);

    // Expected shared buffer: as before, with the output region from the
    // separate run.
    std::vector<uint8_t> expected = in.before;
    const size_t regionOffset =
        static_cast<size_t>(c.g.nTop) * pitch + static_cast<size_t>(c.g.nLeft) * 3;
    for (int32_t r = 0; r < c.g.nHeight; ++r) {
        const size_t at = regionOffset + static_cast<size_t>(r) * pitch;
        std::memcpy(expected.data() + outOffset + at, out.data() + at,
                    static_cast<size_t>(c.g.nWidth) * 3);
    }
    const uint8_t* got = in.shared.data();
    for (size_t i = 0; i < in.l.total; ++i) {
        if (got[i] != expected[i]) {
            const std::ptrdiff_t rel =
                static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(outOffset);
            return "in place differs from separate buffers at output byte " + std::to_string(rel) +
                   " (row " + std::to_string(rel / static_cast<std::ptrdiff_t>(pitch)) + ")";
        }
    }
    return "";
}

int32_t RunInplaceOnly(ApplyEffectFn apply, const InplaceCase& c, bool* bufferUnchanged) {
    InplaceSetup in(c);
    int context = 0;
    const int32_t result = apply(&context, &in.request, nullptr);
    *bufferUnchanged = std::memcmp(in.shared.data(), in.before.data(), in.l.total) == 0;
    return result;
}
