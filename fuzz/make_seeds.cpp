// Writes the seed corpus of fuzz_apply_effect: one file per edge case of the
// request, in the byte order the fuzz target decodes (every value taken
// "as is", none from its small-value tables).
//   fuzz_seed_corpus DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a fixed table of requests into small binary files, each named after its table entry. Seeds
// builds the table, Encode flattens an entry into bytes through Writer, and main stores the bytes
// in the directory given on the command line. The stream carries no field names or lengths, so
// Encode's order of writes is the format itself: a byte added or dropped in the middle would shift
// the meaning of everything after it. Nothing random goes in, so repeated runs give identical
// files.
constexpr uint32_t kGrow = 0x00010000u;
constexpr uint32_t kShrink = 0x00020000u;

// The numeric values are part of the file format, since Encode writes them into the low four bits
// of a byte. Reordering the names would change what existing seeds mean.
enum Null { NONE, NULL_OUT, NULL_A, NULL_B };

// An aggregate filled by position: the table lists name, width, region and progress, then
// optionally flags, style and mask parameter. Fields left out keep the defaults below. A new field
// belongs at the end, because one inserted earlier would silently shift the values of the braced
// entries.
struct Seed {
    const char* name;
    int32_t biWidth;
    int32_t nLeft, nTop, nWidth, nHeight;
    uint32_t progressBits;
    uint32_t dwFlags = kGrow;
    uint32_t dwStyle = 0;
    uint32_t dwMaskParam = 0;
    int alias = 0;     // 0 apart, 1 out on A, 2 out on B, 3 out on A = B, 4 A = B
    int8_t shift = 0;  // bytes, or rows of the frame when rowShift
    bool rowShift = false;
    Null null = NONE;
    bool nullContext = false, nullFrame = false, nullFormat = false;
    int8_t maskResult = 0;
    uint8_t failN = 0;    // global memory fails one call in failN
    uint32_t opaque = 0;  // the five fields the plug-in never reads
    uint32_t dwMergeParam = 0;
    uint8_t rgba = 0;  // the 4-byte road: row padding (low 4 bits), 0x10 in place
};

class Writer {
  public:
    void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U32(uint32_t v) {
        // Low byte first, whatever the machine's own byte order: 0x00010000 becomes 00 00 01 00.
        // U8 drops the bits above the lowest eight, so no mask is needed.
        for (int i = 0; i < 4; ++i) U8(v >> (8 * i));
    }
    void Raw(int32_t v) {  // selector "anything", then the value
        U8(3);
        U32(static_cast<uint32_t>(v));
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Encode(const Seed& s) {
    Writer w;
    uint8_t choice = 0x01;
    // The three tests overwrite one another, so with several flags set the last one wins. The
    // table sets at most one per seed.
    if (s.nullContext) choice = 0x07;
    if (s.nullFrame) choice = 0x18;
    if (s.nullFormat) choice = 0x10;
    w.U8(choice);
    // Two values share the byte: null in the low four bits, alias in the high four. NULL_A with
    // alias 1 would give 0x12.
    w.U8(static_cast<uint32_t>(s.null) | (static_cast<uint32_t>(s.alias) << 4));
    // A negative shift travels as its two's complement byte, so -5 is written as 0xFB.
    w.U8(static_cast<uint8_t>(s.shift));
    w.U8(s.rowShift ? 1 : 0);
    w.Raw(s.biWidth);
    // Multiplying by 1 to 5 makes the five words differ when opaque is not zero, with unsigned
    // wraparound: 0xDEADBEEF gives 0xBD5B7DDE as its second word. The default 0 gives five zero
    // words.
    for (int i = 0; i < 5; ++i) w.U32(s.opaque * static_cast<uint32_t>(i + 1));
    w.U32(s.dwFlags);
    w.U8(1);  // keep the direction bits
    w.U32(s.dwStyle);
    w.U8(0);  // keep the style bits
    w.U32(s.dwMergeParam);
    w.U8(1);
    w.U32(s.dwMaskParam);
    w.U8(3);
    w.U32(s.progressBits);
    w.Raw(s.nLeft);
    w.Raw(s.nTop);
    w.Raw(s.nWidth);
    w.U8(0);  // height base (unused with a raw value)
    w.Raw(s.nHeight);
    w.U8(static_cast<uint8_t>(s.maskResult));
    // The same constant goes into every file, so seeds differ in their memory failures only
    // through failN.
    w.U32(0x9E3779B9u);  // seed of the memory failures
    w.U8(s.failN);
    w.U32(0x12345678u);  // lpHostData
    // The byte is appended only when it is set, so ordinary seeds are 84 bytes long and the 4-byte
    // road's are 85. It has to stay last: an optional byte further up would move the fields behind
    // it.
    if (s.rgba != 0) w.U8(s.rgba);
    return w.bytes;
}

// Progress is kept as the bits of an IEEE single-precision number, so no decimal conversion can
// alter it. kBelowOne is the largest such value under 1, one step below kOne.
constexpr uint32_t kHalf = 0x3F000000u, kQuarter = 0x3E800000u, k03 = 0x3E99999Au,
                   k07 = 0x3F333333u, k01 = 0x3DCCCCCDu, k0001 = 0x3A83126Fu,
                   kBelowOne = 0x3F7FFFFFu, kOne = 0x3F800000u;

std::vector<Seed> Seeds() {
    std::vector<Seed> v;
    auto add = [&](Seed s) { v.push_back(s); };
    // Worked examples of the box.
    add({"grow_720x480_half", 720, 0, 0, 720, 480, kHalf});
    add({"shrink_720x480_quarter", 720, 0, 0, 720, 480, kQuarter, kShrink});
    add({"grow_719x483_0.3", 719, 0, 0, 719, 483, k03});
    add({"grow_10x10_0.7", 10, 0, 0, 10, 10, k07});
    add({"grow_5x3_0.1", 5, 0, 0, 5, 3, k01});
    add({"shrink_5x3_0.1", 5, 0, 0, 5, 3, k01, kShrink});
    add({"grow_720x480_0.001", 720, 0, 0, 720, 480, k0001});
    add({"grow_6x4_below_one", 6, 0, 0, 6, 4, kBelowOne});
    add({"shrink_6x4_below_one", 6, 0, 0, 6, 4, kBelowOne, kShrink});
    // At three bytes a pixel, 720 pixels fill 2160 bytes, already a multiple of 4. The next seed's
    // 7 pixels take 21 bytes, which bitmap row alignment rounds up to 24.
    add({"region_at_10_2_pitch_2160", 720, 10, 2, 40, 9, k03, kShrink});
    add({"odd_width_padding", 7, 1, 1, 5, 6, kHalf});
    // End points: no direction bit, decoration asked for, still plain copies.
    add({"zero_no_direction_decorated", 9, 0, 0, 9, 5, 0x00000000u, 0, 0x70, 3});
    // Only the sign bit is set: the value compares equal to zero as a float, yet its bits are not
    // zero.
    add({"minus_zero", 9, 0, 0, 9, 5, 0x80000000u, 0});
    // Ordered comparisons with a NaN are false, so the outcome depends on how the progress tests
    // are phrased. Both direction bits are set here, a pair that is refused at progress 0.5
    // further down.
    add({"nan", 9, 0, 0, 9, 5, 0x7FC00000u, kGrow | kShrink});
    add({"one_decorated", 9, 0, 0, 9, 5, kOne, 0, 0x10, 1});
    add({"above_one", 9, 0, 0, 9, 5, 0x3F800001u, kGrow});
    add({"plus_infinity", 9, 0, 0, 9, 5, 0x7F800000u, 0});
    add({"below_zero", 9, 0, 0, 9, 5, 0xBF800000u, kShrink});
    add({"minus_infinity", 9, 0, 0, 9, 5, 0xFF800000u, kShrink});
    // Refused requests.
    add({"no_direction", 9, 0, 0, 9, 5, kHalf, 0});
    add({"both_directions", 9, 0, 0, 9, 5, kHalf, kGrow | kShrink});
    // One past the widest accepted frame: 21845 * 3 is 65535 bytes, while 21844 * 3 is 65532.
    add({"width_21845", 21845, 0, 0, 4, 2, kHalf});
    add({"width_negative", -1, 0, 0, 0, 0, kHalf});
    // The region would end at column 10 + 7 = 17, one past the 16 available.
    add({"region_past_width", 16, 10, 0, 7, 2, kHalf});
    add({"left_negative", 16, -1, 0, 4, 2, kHalf});
    add({"top_negative", 16, 0, -3, 4, 2, kHalf});
    add({"height_65537", 2, 0, 0, 2, 65537, kHalf});
    // The sum of left and width does not fit in 32 signed bits. Wrapped, it would be -2 and would
    // pass a plain comparison with the frame width of 16.
    add({"huge_left_plus_width", 16, 0x7FFFFFFF, 0, 0x7FFFFFFF, 1, kHalf});
    add({"huge_top", 16, 0, 0x7FFFFFFF, 4, 4, kHalf});
    // The limits themselves.
    add({"width_21844_whole_rows", 21844, 0, 0, 21844, 2, kHalf, kShrink});
    // The region ends exactly on the frame's edge, as 21800 + 44 = 21844.
    add({"width_21844_right_edge", 21844, 21800, 1, 44, 3, k07});
    add({"height_65536", 2, 0, 0, 2, 65536, kHalf});
    add({"empty_width", 8, 3, 1, 0, 4, kHalf});
    add({"empty_height", 8, 3, 1, 4, 0, kHalf, kShrink});
    add({"one_pixel", 1, 0, 0, 1, 1, kHalf});
    // Null pointers.
    {
        Seed s{"null_context", 9, 0, 0, 9, 5, kHalf};
        s.nullContext = true;
        add(s);
        // Assigning a whole new Seed puts every field back to its default, so the flag set for the
        // previous seed does not carry over.
        s = Seed{"null_frame", 9, 0, 0, 9, 5, kHalf};
        s.nullFrame = true;
        add(s);
        s = Seed{"null_format", 9, 0, 0, 9, 5, kHalf};
        s.nullFormat = true;
        add(s);
        const Null nulls[] = {NULL_OUT, NULL_A, NULL_B};
        const char* names[] = {"null_out", "null_a", "null_b"};
        for (int i = 0; i < 3; ++i) {
            s = Seed{names[i], 9, 0, 0, 9, 5, kHalf};
            s.null = nulls[i];
            add(s);
        }
        s = Seed{"null_out_empty_region", 9, 0, 0, 0, 5, kHalf};
        s.null = NULL_OUT;
        add(s);
    }
    // Decorated frames.
    add({"decor_style_0x10", 12, 0, 0, 12, 8, kHalf, kGrow, 0x10, 0});
    // Style 0x80 lies outside the bits 0x70, so the nonzero mask parameter alone asks for
    // decoration. The style 0x8F two seeds below also leaves those bits clear, and its mask
    // parameter is 0.
    add({"decor_mask_3_style_0x80", 12, 0, 0, 12, 8, kHalf, kGrow, 0x80, 3});
    add({"decor_mask_3_style_0x70", 12, 2, 1, 9, 7, k03, kShrink, 0x70, 3});
    add({"not_decor_style_0x8F", 12, 0, 0, 12, 8, kHalf, kGrow | 0x8000u, 0x8F, 0});
    // At 0.001, the 720 columns scale to 0.72 and the 48 rows to 0.048, both less than one pixel.
    add({"decor_empty_box", 720, 0, 0, 720, 48, k0001, kGrow, 0x20, 0});
    add({"decor_empty_region", 12, 0, 0, 0, 8, kHalf, kGrow, 0x10, 0});
    {
        Seed s{"decor_mask_fails", 12, 0, 0, 12, 8, kHalf, kGrow, 0x40, 1};
        s.maskResult = -1;
        add(s);
        s = Seed{"decor_memory_fails", 12, 0, 0, 12, 8, kHalf, kShrink, 0x40, 1};
        s.failN = 2;
        add(s);
        // The extra flags fill bits 18 to 31 and leave kShrink clear, so grow remains the only
        // direction. The style likewise sets every bit except 0x70.
        s = Seed{"ignored_fields", 12, 0, 0, 12, 8, k07, kGrow | 0xFFFC0000u, 0xFFFFFF8Fu, 0};
        s.opaque = 0xDEADBEEFu;
        s.dwMergeParam = 0xFFFFFFFFu;
        add(s);
    }
    // In place: output on a clip, identical or shifted.
    {
        struct Alias {
            const char* name;
            int alias;
            int8_t shift;
            bool rowShift;
            uint32_t dir;
            uint32_t style;
            uint8_t failN;
        };
        const Alias aliases[] = {
            {"inplace_out_is_a_grow", 1, 0, false, kGrow, 0, 0},
            {"inplace_out_is_b_grow", 2, 0, false, kGrow, 0, 0},
            {"inplace_out_is_a_shrink", 1, 0, false, kShrink, 0, 0},
            {"inplace_out_is_b_shrink", 2, 0, false, kShrink, 0, 0},
            {"inplace_out_is_a_and_b", 3, 0, false, kGrow, 0, 0},
            {"inplace_a_is_b", 4, 0, false, kShrink, 0, 0},
            {"inplace_out_a_row_after_a", 1, 1, true, kGrow, 0, 0},
            {"inplace_out_a_row_before_b", 2, -1, true, kGrow, 0, 0},
            {"inplace_out_3_bytes_after_b", 2, 3, false, kShrink, 0, 0},
            {"inplace_out_5_bytes_before_a", 1, -5, false, kShrink, 0, 0},
            {"inplace_out_is_b_decorated", 2, 0, false, kGrow, 0x10, 0},
            {"inplace_shifted_decorated", 3, 2, true, kShrink, 0x30, 0},
            {"inplace_staging_fails", 2, 0, false, kGrow, 0, 1},
            {"inplace_second_staging_fails", 3, 7, false, kGrow, 0, 2},
        };
        for (const Alias& a : aliases) {
            // Columns 2 to 20 of 23 and rows from 1 on are covered, so each row has pixels outside
            // the region on both sides, where a stray write would show.
            Seed s{a.name, 23, 2, 1, 19, 11, k03, a.dir, a.style, 0};
            s.alias = a.alias;
            s.shift = a.shift;
            s.rowShift = a.rowShift;
            s.failN = a.failN;
            add(s);
        }
        Seed s{"inplace_end_point_shifted", 23, 0, 0, 23, 11, kOne, 0};
        s.alias = 2;
        s.shift = 4;
        add(s);
    }
    // The 4-byte road: padded rows, in place over the outer clip.
    {
        struct Rgba {
            const char* name;
            int32_t width, height;
            uint32_t progress, dir;
            uint8_t rgba;
        };
        const Rgba rgba[] = {
            {"rgba_pad_5_grow_19x11", 19, 11, k03, kGrow, 0x05},
            {"rgba_in_place_shrink_33x7", 33, 7, k07, kShrink, 0x10},
            {"rgba_pad_8_in_place_grow_720x480_half", 720, 480, kHalf, kGrow, 0x18},
            {"rgba_pad_3_shrink_1x9", 1, 9, kBelowOne, kShrink, 0x03},
        };
        for (const Rgba& r : rgba) {
            // The region is the whole frame, hence the width given twice. Each rgba value in the
            // table must be nonzero, or Encode would leave the byte out: 0x18 means 8 of padding
            // plus in place.
            Seed s{r.name, r.width, 0, 0, r.width, r.height, r.progress, r.dir};
            s.rgba = r.rgba;
            add(s);
        }
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_corpus DIR\n");
        return 2;
    }
    for (const Seed& s : Seeds()) {
        const std::string path = std::string(argv[1]) + "/" + s.name;
        const std::vector<uint8_t> bytes = Encode(s);
        // The directory must already exist, as fopen does not create it. Binary mode keeps a 0x0A
        // byte from being expanded on Windows, and an existing file of the same name is replaced,
        // so seed names must be unique.
        FILE* f = std::fopen(path.c_str(), "wb");
        // The result of fclose counts too, because buffered data may reach the disk only then. The
        // first failure ends the run and leaves the files written before it in place.
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "fuzz_seed_corpus: %s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
