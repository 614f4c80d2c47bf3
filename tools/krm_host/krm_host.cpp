// krm-host.exe: a small host for any .krm effect module.
//
//   krm-host.exe --info PLUGIN.krm
//       the descriptor read through krDLLGetEffInfo, and the version resource
//   krm-host.exe [options] PLUGIN.krm A.bmp B.bmp OUT.bmp
//       renders one frame from two 24-bit BMP files of one size
//   krm-host.exe --serve PLUGIN.krm
//       renders frames sent on standard input (tools/common/krm_serve.h)
//
// Bad input (a file, an option) gives one line on stderr and exit status 2;
// a module without the export asked for, or a frame the module refuses,
// exit status 1.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/effect_api.h"
#include "render/box_transition.h"
#include "tools/common/effect_request.h"
#include "tools/common/krm_serve.h"

namespace {

// Offers three ways to run a module: describe it, render one frame from two pictures, or answer
// frame requests until input ends. The main function picks the mode, and each mode loads the
// module through LoadPlugin before it looks up the export it calls. Both rendering modes hold
// frames in memory top row first, wrap them with the shared MakeFrameHeader and MakeEffFrame
// helpers, and make one krDLLApplyEffect call per frame with a fresh context. Errors found by the
// host mostly go through Fail, which ends the process on the spot, so the code after a check can
// rely on it. QUORVANDINE_THREADS has to be settled before the module renders its first frame.
const char kUsage[] =
    "usage: krm-host.exe --info PLUGIN.krm\n"
    "       krm-host.exe --serve PLUGIN.krm\n"
    "       krm-host.exe [options] PLUGIN.krm A.bmp B.bmp OUT.bmp\n"
    "options for rendering one frame:\n"
    "  --progress P            0..1 (default 0.5)\n"
    "  --direction grow|shrink (default grow)\n"
    "  --region X,Y,W,H        (default the whole frame)\n"
    "  --border N              decoration: ring width (dwMaskParam)\n"
    "  --style border|soft|shadow\n"
    "  --color RRGGBB          decoration colour, also #RRGGBB or 0xRRGGBB (dwMergeParam "
    "0x00BBGGRR)\n"
    "  --bottom-up             hand the rows over bottom-up, as a DIB host does\n"
    "                          (default: top row first, as quorvandine)\n"
    "  --threads N             threads per frame, 1..64 (sets QUORVANDINE_THREADS;\n"
    "                          default: QUORVANDINE_THREADS, else auto)\n";

// Adds the program name and the newline itself, so formats carry neither. It leaves through
// std::exit, which does not unwind the stack: destructors of the callers' locals do not run, and
// anything that must not stay behind, such as the temporary in WriteBmp, has to be removed before
// the call.
[[noreturn]] void Fail(int status, const char* format, ...) {
    std::fputs("krm-host: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(status);
}

// These two signatures must match the module's exports exactly, calling convention included:
// GetProcAddress returns an untyped address, so the compiler cannot check the call.
typedef int32_t(KRAPI* ApplyEffectFn)(void*, const EffFrame*, void*);
typedef int32_t(KRAPI* GetEffInfoFn)(void*);

// Loads the module with its own directory searched first, so the host
// library beside it is the one it imports.
HMODULE LoadPlugin(const char* path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    // GetFullPathNameA returns 0 on failure and, when the buffer is too small, the size it would
    // need. Only a value below MAX_PATH means that full holds a complete path.
    if (n == 0 || n >= MAX_PATH) Fail(2, "%s: bad path", path);
    // Checked apart from the load, so that a mistyped name gives a plain message instead of a
    // loader error number.
    if (GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) Fail(2, "%s: no such file", path);
    // LOAD_WITH_ALTERED_SEARCH_PATH is only defined for an absolute path, which is why the name
    // was expanded first.
    HMODULE module = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        Fail(2, "%s: cannot load the module (error %lu)", path,
             static_cast<unsigned long>(GetLastError()));
    }
    // The handle is not released anywhere: the module stays loaded until the process ends, so
    // function pointers taken from it remain valid.
    return module;
}

// Status 1 rather than 2: the request was well formed, but the module cannot serve it.
ApplyEffectFn FindApply(HMODULE module, const char* path) {
    FARPROC proc = GetProcAddress(module, "krDLLApplyEffect");
    if (proc == nullptr) Fail(1, "%s: no export krDLLApplyEffect", path);
    return reinterpret_cast<ApplyEffectFn>(reinterpret_cast<void*>(proc));
}

// ---- --info --------------------------------------------------------------

uint32_t Word(const unsigned char* p) {
    // Assembles a little-endian value byte by byte, so p needs no alignment: the bytes 28 00 00 00
    // (hex) give 40. Each byte is widened to unsigned before its shift, so a top byte of 0x80 or
    // more does not overflow a signed int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A text field of the descriptor, up to its terminating zero or its size.
std::string Text(const unsigned char* p, size_t size) {
    // The size is tested before the byte is read, so a field filled to its last byte without a
    // zero is not read past its end.
    size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Reads the version resource from the file, not from the loaded module. A missing or unreadable
// resource is reported as ordinary output and does not change the exit status.
void PrintVersion(const char* path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) {
        std::printf("Version resource: none\n");
        return;
    }
    // VerQueryValueA hands back pointers into this block, so it must outlive every use of value
    // below.
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) {
        std::printf("Version resource: unreadable\n");
        return;
    }
    std::printf("Version resource:\n");
    void* value = nullptr;
    UINT length = 0;
    // The root query gives the fixed, language-independent part. The length test keeps a short
    // record from being read as a whole VS_FIXEDFILEINFO.
    if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        // Each 32-bit half packs two numbers: an MS word of 0x00010002 with an LS word of
        // 0x00030004 prints as 1.2.3.4.
        std::printf("  File version:    %lu.%lu.%lu.%lu\n",
                    static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                    static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                    static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                    static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
        std::printf("  Product version: %lu.%lu.%lu.%lu\n",
                    static_cast<unsigned long>(HIWORD(fixed->dwProductVersionMS)),
                    static_cast<unsigned long>(LOWORD(fixed->dwProductVersionMS)),
                    static_cast<unsigned long>(HIWORD(fixed->dwProductVersionLS)),
                    static_cast<unsigned long>(LOWORD(fixed->dwProductVersionLS)));
        std::printf("  Flags 0x%lX (mask 0x%lX), OS 0x%08lX, type %lu, subtype %lu\n",
                    static_cast<unsigned long>(fixed->dwFileFlags),
                    static_cast<unsigned long>(fixed->dwFileFlagsMask),
                    static_cast<unsigned long>(fixed->dwFileOS),
                    static_cast<unsigned long>(fixed->dwFileType),
                    static_cast<unsigned long>(fixed->dwFileSubtype));
    }
    // The string blocks named by the translation table; 040904E4 if none.
    std::vector<std::string> blocks;
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length)) {
        const WORD* pairs = static_cast<const WORD*>(value);
        // The table is pairs of 16-bit words, language then code page, and length is in bytes.
        // With 8 bytes there are 4 words, so i takes 0 and 2; a word left without a partner is
        // skipped.
        for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
            char name[16];
            // The block name is both words as four hex digits each: 0x0409 and 0x04E4 give
            // 040904E4. Eight digits and the terminator fit the 16 bytes.
            std::snprintf(name, sizeof name, "%04X%04X", pairs[i], pairs[i + 1]);
            blocks.push_back(name);
        }
    }
    if (blocks.empty()) blocks.push_back("040904E4");
    static const char* const kKeys[] = {"CompanyName",     "FileDescription", "FileVersion",
                                        "InternalName",    "LegalCopyright",  "OriginalFilename",
                                        "ProductName",     "ProductVersion",  "Comments",
                                        "LegalTrademarks", "PrivateBuild",    "SpecialBuild"};
    for (const std::string& name : blocks) {
        std::printf("  StringFileInfo %s:\n", name.c_str());
        for (const char* key : kKeys) {
            std::string query = "\\StringFileInfo\\" + name + "\\" + key;
            // A key the block does not hold is left out of the listing; one that is present with
            // zero length is printed with an empty value.
            if (VerQueryValueA(block.data(), query.c_str(), &value, &length)) {
                std::printf("    %-17s %s\n", key, length ? static_cast<const char*>(value) : "");
            }
        }
    }
}

int RunInfo(const char* path) {
    HMODULE module = LoadPlugin(path);
    FARPROC proc = GetProcAddress(module, "krDLLGetEffInfo");
    // Without a descriptor the version resource is still worth printing, so the listing goes to
    // stdout first and the failure is reported afterwards, through the return value instead of
    // Fail.
    if (proc == nullptr) {
        std::printf("Plug-in: %s\n", path);
        std::printf("krDLLGetEffInfo: missing (the module exports no descriptor)\n");
        PrintVersion(path);
        // Flushed so that the listing comes before the error line when both streams go to the same
        // place.
        std::fflush(stdout);
        std::fprintf(stderr, "krm-host: %s: no export krDLLGetEffInfo\n", path);
        return 1;
    }
    GetEffInfoFn getInfo = reinterpret_cast<GetEffInfoFn>(reinterpret_cast<void*>(proc));
    // The record is the host's: a generous buffer, read back by offset.
    unsigned char info[512];
    // Zeroed so that fields the module does not fill read back as empty text or zero.
    std::memset(info, 0, sizeof info);
    // The result is only printed: the fields are listed and the exit status is 0 whatever the
    // module returns.
    const int32_t result = getInfo(info);
    std::printf("Plug-in:     %s\n", path);
    std::printf("Result:      %ld\n", static_cast<long>(result));
    // Offsets and sizes are those of the module's record. The text fields cover bytes 0-24, 45-64
    // and 65-193, and the last word read below ends at byte 267, well within the 512-byte buffer.
    std::printf("Group:       %s\n", Text(info + 0, 25).c_str());
    std::printf("Name:        %s\n", Text(info + 45, 20).c_str());
    std::printf("Description: %s\n", Text(info + 65, 129).c_str());
    static const int kWordOffsets[] = {196, 200, 204, 208, 212, 216, 220, 248, 264};
    std::printf("Words:      ");
    for (int offset : kWordOffsets) {
        std::printf(" [%d]=0x%08lX", offset, static_cast<unsigned long>(Word(info + offset)));
    }
    std::printf("\n");
    PrintVersion(path);
    return 0;
}

// ---- BMP files -------------------------------------------------------------

struct Picture {
    // Both dimensions are positive once ReadBmp has filled them; the direction of the file's rows
    // is not kept.
    int32_t width = 0;
    int32_t height = 0;
    // Bytes from the start of one row to the next, taken from qv::FramePitch. ReadBmp and WriteBmp
    // use the same value as the row stride in the file.
    int32_t pitch = 0;
    std::vector<uint8_t> bits;  // top row first
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Returns only a picture that passed every check, as each failure ends the process with status 2.
// The whole file is read first, so that the offsets in its header can be checked against the real
// size.
Picture ReadBmp(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) Fail(2, "%s: cannot open: %s", path, std::strerror(errno));
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(file);
    // 54 bytes are the 14-byte file header and the 40-byte info header, so all the fixed-offset
    // reads below stay inside data.
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') Fail(2, "%s: not a BMP file", path);
    const uint32_t offBits = Word(&data[10]);
    const uint32_t headerSize = Word(&data[14]);
    const int32_t width = static_cast<int32_t>(Word(&data[18]));
    const int32_t height = static_cast<int32_t>(Word(&data[22]));
    const uint16_t planes = Le16(&data[26]);
    const uint16_t bitCount = Le16(&data[28]);
    const uint32_t compression = Word(&data[30]);
    if (headerSize < 40 || planes != 1) Fail(2, "%s: unsupported BMP header", path);
    if (bitCount != 24 || compression != 0) {
        Fail(2, "%s: not a 24-bit uncompressed BMP (%u bits, compression %lu)", path,
             static_cast<unsigned>(bitCount), static_cast<unsigned long>(compression));
    }
    // INT32_MIN has to be ruled out before std::abs, whose result for it does not fit in 32 bits;
    // the order of these conditions matters.
    if (width <= 0 || width > KRM_SERVE_MAX_WIDTH || height == 0 || height == INT32_MIN ||
        std::abs(height) > KRM_SERVE_MAX_HEIGHT) {
        Fail(2, "%s: unsupported size %ldx%ld", path, static_cast<long>(width),
             static_cast<long>(height));
    }
    Picture picture;
    picture.width = width;
    picture.height = std::abs(height);
    picture.pitch = qv::FramePitch(width);
    const size_t bytes = static_cast<size_t>(picture.pitch) * static_cast<size_t>(picture.height);
    // Checked before the buffer is resized, so a huge size in the header cannot cause a huge
    // allocation.
    if (bytes > KRM_SERVE_MAX_FRAME_BYTES) Fail(2, "%s: picture too large", path);
    // offBits is compared first because the subtraction is unsigned and would wrap if the offset
    // lay past the end of the file.
    if (offBits > data.size() || data.size() - offBits < bytes)
        Fail(2, "%s: truncated pixel data", path);
    picture.bits.resize(bytes);
    for (int32_t y = 0; y < picture.height; ++y) {
        // For 3 rows and a positive height, y = 0 takes file row 2 and y = 2 takes file row 0. A
        // negative height marks a file stored top row first, which is copied in order.
        const int32_t fileRow = height > 0 ? picture.height - 1 - y : y;  // positive: bottom-up
        std::memcpy(&picture.bits[static_cast<size_t>(y) * picture.pitch],
                    &data[offBits + static_cast<size_t>(fileRow) * picture.pitch], picture.pitch);
    }
    return picture;
}

// Stores the low 16 bits, low byte first, and drops the rest; Put32 relies on that when it passes
// its whole value for the lower half.
void Put16(uint8_t* p, uint32_t x) {
    p[0] = static_cast<uint8_t>(x);
    p[1] = static_cast<uint8_t>(x >> 8);
}
void Put32(uint8_t* p, uint32_t x) {
    Put16(p, x);
    Put16(p + 2, x >> 16);
}

// Writes a standard bottom-up BMP under a temporary name, then renames it.
void WriteBmp(const char* path, const Picture& picture) {
    // Covers whole rows including their padding, as the file stores them.
    const size_t imageBytes = static_cast<size_t>(picture.pitch) * picture.height;
    // Zeroed, so fields not set below, among them the compression, stay 0 as an uncompressed
    // 24-bit file needs.
    uint8_t header[54] = {};
    uint8_t* p = header;
    p[0] = 'B';
    p[1] = 'M';
    // The file size is headers plus pixels: with a pitch of 12 and 2 rows, 54 + 24 = 78.
    Put32(p + 2, static_cast<uint32_t>(sizeof header + imageBytes));
    Put32(p + 10, 54);
    Put32(p + 14, 40);
    Put32(p + 18, static_cast<uint32_t>(picture.width));
    // A positive height declares the rows bottom-up, which must agree with the reversed copy
    // below.
    Put32(p + 22, static_cast<uint32_t>(picture.height));
    Put16(p + 26, 1);
    Put16(p + 28, 24);
    Put32(p + 34, static_cast<uint32_t>(imageBytes));
    Put32(p + 38, 2835);
    Put32(p + 42, 2835);
    std::vector<uint8_t> data(imageBytes);
    for (int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(&data[static_cast<size_t>(picture.height - 1 - y) * picture.pitch],
                    &picture.bits[static_cast<size_t>(y) * picture.pitch], picture.pitch);
    }
    // Beside the output, so the move stays on one volume, and an existing OUT.bmp is untouched
    // until the new one is complete.
    const std::string temp = std::string(path) + ".tmp-krm-host";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) Fail(2, "%s: cannot write: %s", path, std::strerror(errno));
    const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                         std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // Closing writes out what stdio still buffers, so a full disk may only show here. It is done
    // even after a failed write, because Windows will not normally delete or rename a file that is
    // still open.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(temp.c_str());
        Fail(2, "%s: cannot write: %s", path, std::strerror(errno));
    }
    // An existing output is replaced without asking.
    if (!MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        std::remove(temp.c_str());
        Fail(2, "%s: cannot write (error %lu)", path, static_cast<unsigned long>(GetLastError()));
    }
}

// ---- option values ---------------------------------------------------------

bool ParseInt(const char* text, long minimum, long maximum, long* out) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // These reject, in turn, a value too large for long, text with no number, trailing characters
    // as in "12px", and a number outside the inclusive limits. On failure *out keeps its old
    // value.
    if (errno != 0 || end == text || *end != 0 || value < minimum || value > maximum) return false;
    *out = value;
    return true;
}

struct RenderOptions {
    float progress = 0.5f;
    uint32_t flags = EFF_DIR_GROW;
    bool haveRegion = false;
    int32_t region[4] = {0, 0, 0, 0};
    // Set by --border, --style or --color. It lets main tell a request for decoration without a
    // style from no decoration at all.
    bool decorated = false;
    uint32_t style = 0;
    uint32_t mask = 0;
    // White, in 0x00BBGGRR order; it is the decoration colour when --color is not given.
    uint32_t merge = 0x00FFFFFFu;
    bool bottomUp = false;
};

// ---- render one frame ------------------------------------------------------

int RunRender(const RenderOptions& options, const char* pluginPath, const char* pathA,
              const char* pathB, const char* pathOut) {
    // Both pictures and the region are checked before the module is loaded, so bad input is
    // refused with status 2 without running any of its code.
    Picture a = ReadBmp(pathA);
    Picture b = ReadBmp(pathB);
    // One header and one pitch describe all three buffers in the call, so the sizes must be equal.
    if (a.width != b.width || a.height != b.height) {
        Fail(2, "%s: %ldx%ld, but %s is %ldx%ld; the clips must have one size", pathB,
             static_cast<long>(b.width), static_cast<long>(b.height), pathA,
             static_cast<long>(a.width), static_cast<long>(a.height));
    }
    long left = 0, top = 0, width = a.width, height = a.height;
    if (options.haveRegion) {
        left = options.region[0];
        top = options.region[1];
        width = options.region[2];
        height = options.region[3];
        // The region must lie wholly inside the frame; touching the edge is allowed. In a frame
        // 640 wide, X = 600 with W = 40 passes and W = 41 is refused.
        if (left + width > a.width || top + height > a.height) {
            Fail(2, "--region %ld,%ld,%ld,%ld: outside the %ldx%ld frame", left, top, width, height,
                 static_cast<long>(a.width), static_cast<long>(a.height));
        }
    }
    HMODULE module = LoadPlugin(pluginPath);
    ApplyEffectFn apply = FindApply(module, pluginPath);

    // The output starts as a copy of A, so pixels the module does not write show A, and its size
    // and pitch are already right.
    Picture out = a;
    std::vector<uint8_t>* frames[3] = {&a.bits, &b.bits, &out.bits};
    if (options.bottomUp) {
        for (std::vector<uint8_t>* f : frames) {
            // Swaps rows from both ends towards the middle: of 5 rows, 0 and 4 then 1 and 3 change
            // places and row 2 stays.
            for (int32_t y = 0; y < a.height / 2; ++y) {
                std::swap_ranges(f->begin() + static_cast<ptrdiff_t>(y) * a.pitch,
                                 f->begin() + static_cast<ptrdiff_t>(y + 1) * a.pitch,
                                 f->begin() + static_cast<ptrdiff_t>(a.height - 1 - y) * a.pitch);
            }
        }
    }
    // The direction given here must agree with the flip above. The header is passed on by address,
    // so it has to live until the call has returned.
    const BITMAPINFOHEADER header = tool::MakeFrameHeader(a.width, a.height, options.bottomUp);
    tool::EffectRequest request;
    request.left = static_cast<int32_t>(left);
    request.top = static_cast<int32_t>(top);
    request.width = static_cast<int32_t>(width);
    request.height = static_cast<int32_t>(height);
    request.progress = options.progress;
    request.flags = options.flags;
    request.style = options.style;
    request.mergeParam = options.merge;
    request.maskParam = options.mask;
    const EffFrame frame =
        tool::MakeEffFrame(request, &header, out.bits.data(), a.bits.data(), b.bits.data());
    int context = 0;
    const int32_t result = apply(&context, &frame, nullptr);
    // Only 1 counts as success. With anything else the process ends before WriteBmp, so an
    // existing output file stays as it was.
    if (result != 1)
        Fail(1, "%s: krDLLApplyEffect returned %ld", pluginPath, static_cast<long>(result));
    // Turns the result back to the top-first order WriteBmp expects. The inputs are not used
    // again, so they are left flipped.
    if (options.bottomUp) {
        for (int32_t y = 0; y < out.height / 2; ++y) {
            std::swap_ranges(
                out.bits.begin() + static_cast<ptrdiff_t>(y) * out.pitch,
                out.bits.begin() + static_cast<ptrdiff_t>(y + 1) * out.pitch,
                out.bits.begin() + static_cast<ptrdiff_t>(out.height - 1 - y) * out.pitch);
        }
    }
    WriteBmp(pathOut, out);
    return 0;
}

// ---- --serve ---------------------------------------------------------------

// Reads exactly size bytes; false at end of input before the first byte.
bool ReadExactly(void* buffer, size_t size, bool eofAllowed) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        const size_t n = std::fread(p + done, 1, size - done, stdin);
        // fread gives 0 at the end of input and on a read error, and the two are treated alike.
        // Input that ends between requests is a normal finish; once part of an item has arrived,
        // or where eofAllowed is false, it is fatal. Callers that pass false can therefore ignore
        // the result.
        if (n == 0) {
            if (done == 0 && eofAllowed) return false;
            Fail(1, "--serve: input ended inside a request");
        }
        done += n;
    }
    return true;
}

int RunServe(const char* pluginPath) {
    // Both streams carry raw bytes. In text mode the Windows runtime would translate line endings
    // and take a 0x1A byte as end of input, so this must come before the first read or write.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    HMODULE module = LoadPlugin(pluginPath);
    ApplyEffectFn apply = FindApply(module, pluginPath);
    // Kept outside the loop so that frames of the same size reuse their memory.
    std::vector<uint8_t> a, b, out;
    for (;;) {
        KrmServeRequest request;
        if (!ReadExactly(&request, sizeof request, true)) return 0;
        // Nothing in the stream allows finding the start of the next request after a mismatch, so
        // a bad header ends the process instead of being answered.
        if (request.magic != KRM_SERVE_REQUEST_MAGIC) Fail(1, "--serve: bad request magic");
        // The size decides how many bytes follow, so it is checked before anything is allocated or
        // read.
        if (request.width < 1 || request.width > KRM_SERVE_MAX_WIDTH || request.height < 1 ||
            request.height > KRM_SERVE_MAX_HEIGHT) {
            Fail(1, "--serve: bad frame size %ldx%ld", static_cast<long>(request.width),
                 static_cast<long>(request.height));
        }
        const size_t bytes = static_cast<size_t>(qv::FramePitch(request.width)) *
                             static_cast<size_t>(request.height);
        if (bytes > KRM_SERVE_MAX_FRAME_BYTES) Fail(1, "--serve: frame too large");
        a.resize(bytes);
        b.resize(bytes);
        // The pixels follow the request directly, A then B, each exactly bytes long with row
        // padding included.
        ReadExactly(a.data(), bytes, false);
        ReadExactly(b.data(), bytes, false);
        // As in RunRender, pixels the module leaves alone show A. The copy is made anew for each
        // request, so nothing of the previous frame remains.
        out = a;
        const BITMAPINFOHEADER header = tool::MakeFrameHeader(request.width, request.height, false);
        const tool::EffectRequest r = tool::FromServeRequest(request);
        const EffFrame frame = tool::MakeEffFrame(r, &header, out.data(), a.data(), b.data());
        int context = 0;
        KrmServeReply reply;
        reply.magic = KRM_SERVE_REPLY_MAGIC;
        // A refusal is not fatal here: the module's result goes to the client and the loop carries
        // on. The frame follows the reply whatever the result, so the client has the same number
        // of bytes to read each time.
        reply.result = apply(&context, &frame, nullptr);
        // Flushed after each frame, because a client that waits for the reply before it sends more
        // would otherwise wait for bytes still in the buffer.
        if (std::fwrite(&reply, sizeof reply, 1, stdout) != 1 ||
            std::fwrite(out.data(), 1, bytes, stdout) != bytes || std::fflush(stdout) != 0) {
            return 1;  // the client went away
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A .krm renders on its caller's thread unless the process asks for
    // threads; this host asks for as many as a frame is worth (at most 4)
    // unless its environment or --threads says otherwise.
    if (GetEnvironmentVariableA("QUORVANDINE_THREADS", nullptr, 0) == 0) {
        SetEnvironmentVariableA("QUORVANDINE_THREADS", "auto");
    }
    // The help, --info and --serve modes are recognised only as the first argument; further on,
    // these words are handled like other options and refused.
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (first == "--info" || first == "--serve") {
        // No options are taken in these two modes: the mode and one path make argc exactly 3.
        if (argc != 3) Fail(2, "%s: expected one PLUGIN.krm", first.c_str());
        return first == "--info" ? RunInfo(argv[2]) : RunServe(argv[2]);
    }
    RenderOptions options;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only a leading "--" marks an option, so options and file names may be mixed in any
        // order, and a name such as -a.bmp counts as a file.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(argv[i]);
            continue;
        }
        if (arg == "--bottom-up") {
            options.bottomUp = true;
            continue;
        }
        // Every option from here on takes a value, and the next argument is used as it stands,
        // even if it starts with "--". When an option is repeated, the last one wins.
        if (i + 1 >= argc) Fail(2, "%s: needs a value", arg.c_str());
        const char* value = argv[++i];
        long number = 0;
        if (arg == "--progress") {
            char* end = nullptr;
            errno = 0;
            const float p = std::strtof(value, &end);
            // Written as a negated range so that NaN, which strtof accepts and which fails every
            // comparison, is refused too.
            if (errno != 0 || end == value || *end != 0 || !(p >= 0.0f && p <= 1.0f)) {
                Fail(2, "--progress %s: expected a number from 0 to 1", value);
            }
            // Both ends are allowed: 0 and 1 are valid progress values.
            options.progress = p;
        } else if (arg == "--direction") {
            const std::string v = value;
            if (v == "grow") {
                options.flags = EFF_DIR_GROW;
            } else if (v == "shrink") {
                options.flags = EFF_DIR_SHRINK;
            } else {
                Fail(2, "--direction %s: expected grow or shrink", value);
            }
        } else if (arg == "--region") {
            if (!tool::ParseRegion(value, options.region)) {
                Fail(2, "--region %s: expected X,Y,W,H (whole numbers, W and H at least 1)", value);
            }
            options.haveRegion = true;
        } else if (arg == "--threads") {
            // The number serves only as a check; the text itself goes into the environment, where
            // it replaces the default set above. The module is not loaded until all options are
            // read, so it finds the final value.
            if (!ParseInt(value, 1, 64, &number)) Fail(2, "--threads %s: expected 1..64", value);
            // Read by the plug-in once, at its first frame.
            SetEnvironmentVariableA("QUORVANDINE_THREADS", value);
        } else if (arg == "--border") {
            if (!ParseInt(value, 0, 65535, &number))
                Fail(2, "--border %s: expected 0..65535", value);
            options.mask = static_cast<uint32_t>(number);
            options.decorated = true;
        } else if (arg == "--style") {
            if (!tool::ParseStyle(value, &options.style)) {
                Fail(2, "--style %s: expected border, soft or shadow", value);
            }
            options.decorated = true;
        } else if (arg == "--color") {
            if (!tool::ParseColor(value, &options.merge)) {
                Fail(2, "--color %s: expected RRGGBB, #RRGGBB or 0xRRGGBB", value);
            }
            options.decorated = true;
        } else {
            Fail(2, "%s: unknown option (see --help)", arg.c_str());
        }
    }
    // Decided after the loop so that the order of options does not matter. For example, --border 4
    // alone gives the hard ring style with mask 4 in white, while an explicit --style is kept.
    if (options.decorated && options.style == 0) options.style = qv::kRingStyleHard;
    // The four names are told apart by order alone: module, A, B, output.
    if (positional.size() != 4) Fail(2, "expected PLUGIN.krm A.bmp B.bmp OUT.bmp (see --help)");
    return RunRender(options, positional[0], positional[1], positional[2], positional[3]);
}
