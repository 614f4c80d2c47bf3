// quorvandine-preview: renders the whole Quorvandine transition between two
// clips into a video, a GIF, a PNG frame sequence and/or a contact sheet,
// calling krDLLApplyEffect once per frame as a host would.
#include <limits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/thread_pool.h"
#include "plugin/effect_api.h"
#include "tools/preview/clips.h"
#include "tools/preview/engine.h"
#include "tools/preview/image.h"
#include "tools/preview/outputs.h"

namespace preview {
namespace {

// Turns command-line text into a render request, then drives two clips, an engine and a list of
// sinks through one frame loop. main fills Options and hands it to Run, which checks the option
// values, opens the clips, then the sinks, then the engine. For each frame Run pulls a picture
// from both clips, has the engine render into one reused image and passes that to the sinks. Files
// get their final names in a last Commit pass, after the rendering and the contact sheet have
// succeeded. Errors travel as exceptions to main, which removes leftover temporaries and picks the
// exit status.
const char kProgram[] = "quorvandine-preview";

// Numbers stay as text so that Run can check them and quote what was typed in its messages. An
// empty string means the option was not given, which keeps a missing --border apart from --border
// 0. The non-empty initial values are the defaults that --help prints.
struct Options {
    std::vector<std::string> clips;
    std::vector<std::string> outputs;
    std::string sheet;
    std::string dumpRaw;
    std::string direction = "grow";
    std::string frames;
    std::string duration;
    std::string fps = "25";
    std::string size;
    std::string region;
    std::string easing = "linear";
    std::string border;
    std::string color;
    std::string style;
    std::string engine = "builtin";
    std::string krm;
    std::string krmHost;
    std::string threads;
    bool quiet = false;
    bool verbose = false;
};

// Builds the message as option, value, reason: "--fps abc: expected ...". It does not return, so
// code after a failed check may rely on the value being valid.
[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& why) {
    throw ToolError(option + " " + value + ": " + why);
}

// Takes digits only, so a sign, a space or a decimal point is refused, and *out keeps its old
// value on failure. The length limit comes before stol, which throws on overflow; a 64-bit long
// holds any 12 digits.
bool ParseLong(const std::string& text, long minimum, long maximum, long* out) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    const long value = std::stol(text);
    if (value < minimum || value > maximum) return false;
    *out = value;
    return true;
}

bool ParseDouble(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod reports a range error only through errno, which must therefore be cleared first. The
    // check of *end refuses trailing text such as "2.5s", and isfinite refuses "inf" and "nan",
    // which strtod itself accepts.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != 0 || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// Keeps empty parts: "640x" split at x gives "640" and "", and an empty text gives one empty part.
// Callers rely on this, since a wrong part count or an empty part then fails their checks.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

enum class Easing { kLinear, kEaseIn, kEaseOut, kEaseInOut };

// Frame i of n: progress i / (n - 1) eased; the first frame is exactly 0.0
// and the last exactly 1.0 (bit pattern 0x3F800000) whatever the easing.
float ProgressAt(int i, int n, Easing easing) {
    if (i <= 0) return 0.0f;
    // Getting past the two early returns needs 0 < i < n - 1, so n is at least 3 below and the
    // divisions by n - 1 cannot hit zero. With n = 2 both frames are answered here.
    if (i >= n - 1) return 1.0f;
    if (easing == Easing::kLinear) return static_cast<float>(i) / static_cast<float>(n - 1);
    const double t = static_cast<double>(i) / (n - 1);
    double e = t;
    switch (easing) {
        // At t = 0.25 the curves give 0.0625 (in), 0.4375 (out) and 0.125 (in-out); at t = 0.75
        // in-out gives 0.875. The two in-out halves meet at 0.5, so there is no jump in the
        // middle.
        case Easing::kEaseIn: e = t * t; break;
        case Easing::kEaseOut: e = t * (2.0 - t); break;
        case Easing::kEaseInOut: e = t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t); break;
        case Easing::kLinear: break;
    }
    return static_cast<float>(std::min(1.0, std::max(0.0, e)));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". Both "/" and "." map to themselves,
// so loops that climb with this function must stop at them.
std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory of this executable and its parents, then the working
// directory and its parents: where a build tree's files are looked for.
std::vector<std::string> SearchRoots() {
    std::vector<std::string> roots;
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length. If the link
    // cannot be read, the search starts from the working directory alone.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::vector<std::string> starts;
    if (n > 0) starts.push_back(DirName(std::string(buffer, static_cast<size_t>(n))));
    if (getcwd(buffer, sizeof buffer) != nullptr) starts.push_back(buffer);
    for (std::string dir : starts) {
        // Climbs from the nearest directory outwards: /p/build/bin adds /p/build/bin, /p/build, /p
        // and /. The order matters because FindKrm takes the first root that matches.
        for (;;) {
            roots.push_back(dir);
            if (dir == "/" || dir == ".") break;
            dir = DirName(dir);
        }
    }
    return roots;
}

// realpath needs an existing path, so this is called after the Exists checks; if it still fails,
// the text comes back unchanged.
std::string Absolute(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// launcher and prefix are filled together or both stay empty, and an empty launcher selects plain
// wine in MakeKrmEngine.
struct KrmSetup {
    std::string krm, krmHost, launcher, prefix;
};

// An explicit --krm is taken as it is or refused; there is no fallback to the search. The host
// defaults to the directory of the .krm that was chosen, so this step must follow that choice.
KrmSetup FindKrm(const Options& o) {
    KrmSetup k;
    if (!o.krm.empty()) {
        if (!Exists(o.krm)) Bad("--krm", o.krm, "no such file");
        k.krm = o.krm;
    } else {
        for (const std::string& root : SearchRoots()) {
            if (Exists(root + "/build/win32/Quorvandine.krm")) {
                k.krm = root + "/build/win32/Quorvandine.krm";
                break;
            }
        }
        if (k.krm.empty()) {
            throw ToolError("--engine krm: build/win32/Quorvandine.krm not found; build it "
                            "(make win32) or give --krm PATH");
        }
    }
    k.krmHost = o.krmHost.empty() ? DirName(k.krm) + "/krm-host.exe" : o.krmHost;
    if (!Exists(k.krmHost)) Bad("--krm-host", k.krmHost, "no such file (make win32 builds it)");
    // Wine wants an absolute prefix; absolute paths also survive its drive mapping.
    k.krm = Absolute(k.krm);
    k.krmHost = Absolute(k.krmHost);
    // The build's own Wine prefix and launcher when the host sits in a build tree.
    std::string dir = DirName(k.krmHost);
    // Looks in the host's own directory and up to three parents. For /p/build/win32/krm-host.exe
    // the third try finds /p/cmake/wine-run.sh, and the prefix becomes /p/build/win32/wineprefix,
    // beside the host rather than beside the script.
    for (int up = 0; up < 4; ++up) {
        if (Exists(dir + "/cmake/wine-run.sh")) {
            k.launcher = dir + "/cmake/wine-run.sh";
            k.prefix = DirName(k.krmHost) + "/wineprefix";
            break;
        }
        if (dir == "/" || dir == ".") break;
        dir = DirName(dir);
    }
    return k;
}

// Redraws one terminal line by starting it with a carriage return. The destructor ends that line,
// so when an exception leaves Run the error message starts on a line of its own; shown_ makes a
// second End harmless.
class ProgressBar {
public:
    ProgressBar(bool enabled, int total) : enabled_(enabled), total_(total) {
        start_ = std::chrono::steady_clock::now();
    }
    ~ProgressBar() { End(); }
    void Update(int done) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // Limits redrawing to once per 100 ms, but lets the final frame through so that the bar
        // finishes full.
        if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        // The estimate uses the average speed since construction: 50 of 100 frames after 2 s is 25
        // fps, so 2 s are left and 15 of the 30 cells are filled.
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double fps = seconds > 0 ? done / seconds : 0.0;
        const double left = fps > 0 ? (total_ - done) / fps : 0.0;
        const int width = 30;
        const int filled = total_ > 0 ? done * width / total_ : width;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        std::fprintf(stderr, "\r[%s] %d/%d frames  %5.1f fps  %d:%02d left ", bar.c_str(), done, total_,
                     fps, static_cast<int>(left) / 60, static_cast<int>(left) % 60);
        std::fflush(stderr);
        shown_ = true;
    }
    void End() {
        if (shown_) std::fputs("\n", stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    int total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

// The contact sheet's columns. Run uses these values to pick the clip pictures of a cell and then,
// without easing, as the progress it renders and prints. The literal 5 in Run's sheet code must
// match this length.
const float kSheetProgress[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// Returns 0 or throws. The order of the sections matters: the frame size may come from clip A, the
// region is checked against that size, and the sinks need it when they are opened.
int Run(const Options& o) {
    av_log_set_level(o.verbose ? AV_LOG_INFO : AV_LOG_QUIET);

    // ---- option values (before any file is touched) ----
    // "grow,shrink", "grow shrink" and "grow then shrink" are one sequence.
    std::vector<uint32_t> directions;
    std::string sequence = o.direction;
    std::replace(sequence.begin(), sequence.end(), ',', ' ');
    std::vector<std::string> words;
    for (const std::string& w : Split(sequence, ' ')) {
        // Empty words are normal here: "grow, shrink" becomes "grow  shrink" with two spaces, and
        // Split returns an empty part between them.
        if (!w.empty() && w != "then") words.push_back(w);
    }
    if (words.empty()) Bad("--direction", "'" + o.direction + "'", "expected grow, shrink, both, or a list such as grow,shrink");
    for (const std::string& d : words) {
        if (d == "grow") {
            directions.push_back(EFF_DIR_GROW);
        } else if (d == "shrink") {
            directions.push_back(EFF_DIR_SHRINK);
        } else if (d == "both") {
            // Adds two segments, so "both,grow" runs three: grow, shrink, grow.
            directions.push_back(EFF_DIR_GROW);
            directions.push_back(EFF_DIR_SHRINK);
        } else {
            Bad("--direction", o.direction, "expected grow, shrink, both, or a list such as grow,shrink");
        }
    }
    Easing easing = Easing::kLinear;
    if (o.easing == "linear") {
        easing = Easing::kLinear;
    } else if (o.easing == "ease-in") {
        easing = Easing::kEaseIn;
    } else if (o.easing == "ease-out") {
        easing = Easing::kEaseOut;
    } else if (o.easing == "ease-in-out") {
        easing = Easing::kEaseInOut;
    } else {
        Bad("--easing", o.easing, "expected linear, ease-in, ease-out or ease-in-out");
    }
    // Frame rate as a fraction: 25, 29.97 or 30000/1001.
    VideoRate rate;
    {
        const std::vector<std::string> parts = Split(o.fps, '/');
        long num = 0, den = 1;
        double value = 0.0;
        if (parts.size() == 2 && ParseLong(parts[0], 1, 1000000, &num) && ParseLong(parts[1], 1, 1000000, &den) &&
            static_cast<double>(num) / den <= 1000.0) {
            rate = VideoRate{static_cast<int>(num), static_cast<int>(den)};
        } else if (parts.size() == 1 && ParseDouble(o.fps, &value) && value > 0.0 && value <= 1000.0) {
            // A whole number keeps the denominator 1; other values are rounded to thousandths, so
            // 29.97 becomes 29970/1000. An exact NTSC rate has to be given as 30000/1001.
            if (value == std::floor(value)) {
                rate = VideoRate{static_cast<int>(value), 1};
            } else {
                rate = VideoRate{static_cast<int>(std::lround(value * 1000.0)), 1000};
            }
        } else {
            Bad("--fps", o.fps, "expected frames per second above 0 and at most 1000 (e.g. 25 or 30000/1001)");
        }
    }
    const double fps = static_cast<double>(rate.num) / rate.den;
    int frames = 0;
    if (!o.frames.empty() && !o.duration.empty()) {
        throw ToolError("--frames and --duration: give one or the other");
    }
    if (!o.frames.empty()) {
        long n = 0;
        if (!ParseLong(o.frames, 2, 100000, &n)) {
            Bad("--frames", o.frames, "expected a whole number of frames from 2 to 100000 (the first "
                "frame is clip A, the last clip B)");
        }
        frames = static_cast<int>(n);
    } else {
        double seconds = 2.0;
        if (!o.duration.empty() && (!ParseDouble(o.duration, &seconds) || seconds <= 0.0 || seconds > 3600.0)) {
            Bad("--duration", o.duration, "expected seconds above 0 and at most 3600");
        }
        // The count is per direction. The default 2 s at 29.97 fps is 59.94, rounded to 60 frames,
        // so grow,shrink renders 120 in all.
        const long n = std::lround(seconds * fps);
        if (n < 2 || n > 100000) {
            Bad("--duration", o.duration, "gives " + std::to_string(n) + " frames at " + o.fps +
                " fps; the transition needs 2 to 100000 frames");
        }
        frames = static_cast<int>(n);
    }
    FrameRequest request;
    // One of the three options is enough to switch decoration on, and the others then take their
    // defaults: --color alone gives style 0x10 with maskParam 0. With none of them the request
    // keeps style 0.
    const bool decorated = !o.border.empty() || !o.style.empty() || !o.color.empty();
    if (decorated) {
        request.style = 0x10;
        request.mergeParam = 0x00FFFFFFu;
    }
    if (!o.border.empty()) {
        long n = 0;
        if (!ParseLong(o.border, 0, 65535, &n)) Bad("--border", o.border, "expected a width in pixels, 0 to 65535");
        request.maskParam = static_cast<uint32_t>(n);
    }
    if (!o.style.empty()) {
        if (o.style == "border") {
            request.style = 0x10;
        } else if (o.style == "soft") {
            request.style = 0x20;
        } else if (o.style == "shadow") {
            request.style = 0x40;
        } else {
            Bad("--style", o.style, "expected border, soft or shadow");
        }
    }
    if (!o.color.empty()) {
        // The digits are checked before stoul because stoul would also accept a sign or a 0x
        // prefix.
        bool hex = o.color.size() == 6;
        for (char c : o.color) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        if (!hex) Bad("--color", o.color, "expected six hex digits RRGGBB");
        const unsigned long rgb = std::stoul(o.color, nullptr, 16);
        // Swaps the red and blue bytes and leaves green in place, giving 0x00BBGGRR: FF8000
        // becomes 0x000080FF.
        request.mergeParam = static_cast<uint32_t>((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    }
    if (o.engine != "builtin" && o.engine != "krm") Bad("--engine", o.engine, "expected builtin or krm");
    if (!o.threads.empty()) {
        long threads = 0;
        if (!ParseLong(o.threads, 1, POOL_MAX_SLICES, &threads)) {
            Bad("--threads", o.threads, "expected 1 to " + std::to_string(POOL_MAX_SLICES));
        }
        // The linked-in plug-in takes the limit directly; Quorvandine.krm
        // under Wine reads it from the environment krm-host.exe inherits.
        PoolSetWorkerLimit(static_cast<int32_t>(threads));
        setenv("QUORVANDINE_THREADS", o.threads.c_str(), 1);
    }
    if (o.clips.size() > 2) throw ToolError(o.clips[2] + ": give two clips (A and B), not more");
    if (o.clips.size() == 1) throw ToolError(o.clips[0] + ": give two clips (A and B), or none for the built-in ones");
    if (o.outputs.empty() && o.sheet.empty() && o.dumpRaw.empty()) {
        throw ToolError("--output: nothing to write; give -o FILE (.mp4, .gif, or a %04d.png pattern) "
                        "and/or --sheet FILE.png");
    }
    // Called for its exception only; the result is dropped. A bad output name is thus refused
    // before clips are opened or temporary files are made.
    for (const std::string& out : o.outputs) KindOfOutput(out);
    if (!o.sheet.empty()) {
        const size_t dot = o.sheet.rfind('.');
        std::string ext = dot == std::string::npos ? "" : o.sheet.substr(dot);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".png") Bad("--sheet", o.sheet, "the contact sheet is a .png file");
    }
    // Zero stands for "no --size", which is unambiguous because ParseLong demands at least 1 for
    // both numbers.
    int width = 0, height = 0;
    if (!o.size.empty()) {
        std::string s = o.size;
        std::replace(s.begin(), s.end(), 'X', 'x');
        const std::vector<std::string> parts = Split(s, 'x');
        long w = 0, h = 0;
        if (parts.size() != 2 || !ParseLong(parts[0], 1, EFF_MAX_WIDTH, &w) || !ParseLong(parts[1], 1, 65536, &h)) {
            Bad("--size", o.size, "expected WxH, width 1 to " + std::to_string(EFF_MAX_WIDTH) +
                " and height 1 to 65536");
        }
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }

    // ---- clips ----
    std::unique_ptr<Clip> clipA, clipB;
    if (o.clips.empty()) {
        if (width == 0) {
            width = 640;
            height = 360;
        }
        clipA = MakeGeneratedClip(0, width, height);
        clipB = MakeGeneratedClip(1, width, height);
    } else {
        clipA = OpenMediaClip(o.clips[0]);
        clipB = OpenMediaClip(o.clips[1]);
        // Clip A alone decides the default size. Clip B is asked for pictures of that same size,
        // since both are read into images of width x height.
        if (width == 0) {
            width = clipA->Width();
            height = clipA->Height();
            if (width > EFF_MAX_WIDTH) {
                throw ToolError(o.clips[0] + ": " + std::to_string(width) + " pixels wide; the plug-in "
                                "takes at most " + std::to_string(EFF_MAX_WIDTH) + " (use --size)");
            }
        }
    }
    // The product is formed in double, so a huge size is compared correctly instead of overflowing
    // an integer first.
    if (static_cast<double>(PitchOf(width)) * height > 128.0 * 1024 * 1024) {
        Bad("--size", std::to_string(width) + "x" + std::to_string(height), "frames over 128 MiB are not supported");
    }
    request.left = 0;
    request.top = 0;
    request.width = width;
    request.height = height;
    if (!o.region.empty()) {
        const std::vector<std::string> parts = Split(o.region, ',');
        long v[4] = {0, 0, 0, 0};
        bool ok = parts.size() == 4;
        // X and Y may be 0, W and H must be at least 1. The loop stops at the first bad part, and
        // with a part count other than four it does not run at all.
        for (size_t i = 0; ok && i < 4; ++i) ok = ParseLong(parts[i], i < 2 ? 0 : 1, 65536, &v[i]);
        if (!ok) Bad("--region", o.region, "expected X,Y,W,H (whole numbers, W and H at least 1)");
        // The far edge may touch the frame's edge: 320,180,320,180 fits a 640x360 frame because
        // 320 + 320 is not greater than 640.
        if (v[0] + v[2] > width || v[1] + v[3] > height) {
            Bad("--region", o.region, "outside the " + std::to_string(width) + "x" + std::to_string(height) + " frame");
        }
        request.left = static_cast<int>(v[0]);
        request.top = static_cast<int>(v[1]);
        request.width = static_cast<int>(v[2]);
        request.height = static_cast<int>(v[3]);
    }

    // ---- outputs (temporary names) and the engine ----
    std::vector<std::unique_ptr<Sink>> sinks;
    std::vector<std::string> notes;
    // Opening a sink creates its temporary file or directory, so an output that cannot be written
    // stops the run before time is spent on rendering.
    for (const std::string& out : o.outputs) {
        std::string note;
        sinks.push_back(OpenSink(out, width, height, rate, &note));
        if (!note.empty()) notes.push_back(note);
    }
    if (!o.dumpRaw.empty()) sinks.push_back(OpenRawSink(o.dumpRaw));
    std::unique_ptr<Sink> sheetFile;
    if (!o.sheet.empty()) sheetFile = OpenPngFile(o.sheet);
    if (!o.quiet) {
        for (const std::string& note : notes) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
    }
    std::unique_ptr<Engine> engine;
    if (o.engine == "krm") {
        const KrmSetup k = FindKrm(o);
        engine = MakeKrmEngine(k.krmHost, k.krm, k.launcher, k.prefix);
    } else {
        engine = MakeBuiltinEngine();
    }

    // ---- render ----
    // Segment s runs direction s; the clips swap at each segment so the
    // picture is continuous: A to B, then B back to A, ...
    const int segments = static_cast<int>(directions.size());
    const int total = segments * frames;
    Image a(width, height), b(width, height), out(width, height);
    struct SheetCell {
        Image outgoing, incoming;
    };
    // Five cells per segment, or none without --sheet. A cell keeps full-size copies of both
    // pictures because a and b are overwritten on the next frame, while the sheet is rendered
    // after the loop.
    std::vector<SheetCell> sheetCells(sheetFile ? static_cast<size_t>(segments) * 5 : 0);
    ProgressBar bar(!o.quiet && isatty(2), total);
    for (int g = 0; g < total; ++g) {
        // With 50 frames per direction, g = 73 is frame 23 of segment 1. There the roles are
        // swapped, so its first frame shows clip B, just as segment 0's last frame did.
        const int segment = g / frames;
        const int i = g % frames;
        // The clips are read at g, not i, so they play on across segments instead of restarting
        // with each direction.
        clipA->FrameAt(g, fps, &a);
        clipB->FrameAt(g, fps, &b);
        const Image& outgoing = segment % 2 == 0 ? a : b;
        const Image& incoming = segment % 2 == 0 ? b : a;
        if (sheetFile) {
            for (int k = 0; k < 5; ++k) {
                // For 50 frames the cells take frames 0, 12, 25, 37 and 49. For 2 frames the first
                // two cells take frame 0 and the other three frame 1, so short runs fill each cell
                // as well.
                if (static_cast<int>(std::lround(kSheetProgress[k] * (frames - 1))) == i) {
                    sheetCells[static_cast<size_t>(segment) * 5 + k] = SheetCell{outgoing, incoming};
                }
            }
        }
        // When only a contact sheet is wanted there are no sinks yet, and the loop just collects
        // pictures without calling the engine.
        if (!sinks.empty()) {
            request.flags = directions[static_cast<size_t>(segment)];
            request.progress = ProgressAt(i, frames, easing);
            const int32_t result = engine->Render(request, outgoing, incoming, &out);
            if (result != 1) {
                throw ToolError("frame " + std::to_string(g) + ": krDLLApplyEffect returned " +
                                std::to_string(result), 1);
            }
            for (auto& sink : sinks) sink->Write(out);
        }
        bar.Update(g + 1);
    }
    bar.End();
    // Finish flushes encoders and file trailers while the files still have temporary names, so an
    // error here leaves existing outputs untouched.
    for (auto& sink : sinks) sink->Finish();

    // ---- contact sheet: one row per direction, progress 0 .. 1 ----
    if (sheetFile) {
        const int thumbW = std::min(width, 320);
        // 640x360 gives thumbnails of 320x180. The lower bound matters for very flat frames:
        // 1000x1 would give 0.32, which rounds to a height of 0.
        const int thumbH = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * thumbW / width)));
        const int margin = 12, labelScale = 2, headScale = 2;
        const int labelH = TextHeight(labelScale) + 10;
        const int headH = TextHeight(headScale) + 14;
        // Five thumbnails with a margin on both sides of each: 5 * 320 + 6 * 12 = 1672 pixels.
        const int sheetW = 5 * thumbW + 6 * margin;
        const int rowH = headH + thumbH + labelH;
        Image sheet(sheetW, margin + segments * rowH + margin / 2);
        sheet.Fill(0, 0, sheet.width, sheet.height, Bgr{40, 34, 30});
        for (int s = 0; s < segments; ++s) {
            const uint32_t dir = directions[static_cast<size_t>(s)];
            request.flags = dir;
            const int top = margin + s * rowH;
            std::string head = dir == EFF_DIR_GROW ? "GROW: THE INCOMING CLIP GROWS FROM THE CENTRE"
                                                   : "SHRINK: THE OUTGOING CLIP SHRINKS INTO THE CENTRE";
            if (decorated) head += "  (DECORATED)";
            DrawText(&sheet, margin, top, head, headScale, Bgr{230, 230, 230}, false);
            for (int k = 0; k < 5; ++k) {
                SheetCell& cell = sheetCells[static_cast<size_t>(s) * 5 + k];
                request.progress = kSheetProgress[k];
                // Renders again at exact progress values instead of reusing frames from the loop,
                // whose progress is eased and falls on whole frame steps.
                const int32_t result = engine->Render(request, cell.outgoing, cell.incoming, &out);
                if (result != 1) throw ToolError("contact sheet: krDLLApplyEffect returned " + std::to_string(result), 1);
                const Image thumb = thumbW == width ? out : Shrink(out, thumbW, thumbH);
                const int x0 = margin + k * (thumbW + margin);
                const int y0 = top + headH;
                for (int y = 0; y < thumbH; ++y) {
                    std::memcpy(sheet.Row(y0 + y) + 3 * x0, thumb.Row(y), static_cast<size_t>(thumbW) * 3);
                }
                char label[32];
                std::snprintf(label, sizeof label, "P = %.2f", static_cast<double>(kSheetProgress[k]));
                DrawText(&sheet, x0 + (thumbW - TextWidth(label, labelScale)) / 2, y0 + thumbH + 6, label,
                         labelScale, Bgr{200, 230, 255}, false);
            }
        }
        sheetFile->Write(sheet);
        // The sheet joins the list after the Finish loop, so its Finish is not called; for this
        // sink that method is empty. From here on it is committed with the others.
        sinks.push_back(std::move(sheetFile));
    }
    // The engine goes first, so that the renames are the last step of the run.
    engine.reset();
    for (auto& sink : sinks) sink->Commit();
    return 0;
}

}  // namespace
}  // namespace preview

// Bad command lines exit with 2, a ToolError with the status it carries, and other exceptions with
// 1.
int main(int argc, char** argv) {
    using preview::Options;
    Options o;
    CLI::App app{"Renders the Quorvandine transition between two clips (any video or still image "
                 "FFmpeg reads; none: two built-in clips) into .mp4, .gif, a .png sequence and/or "
                 "a contact sheet.",
                 "quorvandine-preview"};
    app.add_option("clips", o.clips, "clip A (outgoing) and clip B (incoming)")
        ->type_name("A B");
    app.add_option("-o,--output", o.outputs,
                   "output: FILE.mp4 (H.264), FILE.gif, or a PNG sequence DIR/%04d.png; may repeat");
    app.add_option("--sheet", o.sheet, "contact sheet PNG: progress 0, 0.25, 0.5, 0.75, 1 per direction");
    app.add_option("--dump-raw", o.dumpRaw, "all frames as raw BGR24, rows unpadded, top row first");
    app.add_option("--direction", o.direction,
                   "grow, shrink, both, or a sequence such as grow,shrink or \"grow then shrink\" "
                   "(the clips swap at each step, so the picture stays continuous)")
        ->capture_default_str();
    app.add_option("--frames", o.frames, "frames per direction, at least 2 (default: 2 s)");
    app.add_option("--duration", o.duration, "seconds per direction, instead of --frames");
    app.add_option("--fps", o.fps, "frames per second, e.g. 25 or 30000/1001")->capture_default_str();
    app.add_option("--size", o.size, "frame size WxH (default: clip A's; 640x360 for the built-in clips)");
    app.add_option("--region", o.region, "region X,Y,W,H the transition is rendered in (default: whole frame)");
    app.add_option("--easing", o.easing, "linear, ease-in, ease-out or ease-in-out")->capture_default_str();
    app.add_option("--border", o.border, "decorated frame: ring width in pixels (0: the host's default)");
    app.add_option("--color", o.color, "decorated frame: colour RRGGBB (default FFFFFF)");
    app.add_option("--style", o.style, "decorated frame: border, soft or shadow (default border)");
    app.add_option("--engine", o.engine, "builtin (linked in) or krm (Quorvandine.krm under Wine)")
        ->capture_default_str();
    app.add_option("--krm", o.krm, "the .krm for --engine krm (default build/win32/Quorvandine.krm)");
    app.add_option("--krm-host", o.krmHost, "krm-host.exe for --engine krm (default: beside the .krm)");
    app.add_option("--threads", o.threads,
                   "threads per frame, 1 to 64 (default: QUORVANDINE_THREADS, else up to 4)");
    app.add_flag("-q,--quiet", o.quiet, "no progress bar or notes");
    app.add_flag("--verbose", o.verbose, "show FFmpeg's own messages");
    try {
        // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
        // would be reported as an error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        // Some parser messages span several lines; joining them keeps each error on one line.
        std::replace(message.begin(), message.end(), '\n', ' ');
        std::fprintf(stderr, "%s: %s (see --help)\n", preview::kProgram, message.c_str());
        return 2;
    }
    // Must run before Run creates temporary files, because it installs the signal handlers that
    // remove them and sets the mode new files get.
    preview::InstallCleanup();
    try {
        return preview::Run(o);
    } catch (const preview::ToolError& e) {
        // Run's sinks are already destroyed by now and have deleted their own temporaries; this
        // pass removes names that are still registered.
        preview::RemoveTemporaries();
        std::fprintf(stderr, "%s: %s\n", preview::kProgram, e.what());
        return e.status;
    } catch (const std::exception& e) {
        preview::RemoveTemporaries();
        std::fprintf(stderr, "%s: %s\n", preview::kProgram, e.what());
        return 1;
    }
}
