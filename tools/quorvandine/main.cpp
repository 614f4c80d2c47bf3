// quorvandine: joins two clips with the Quorvandine transition, as ffmpeg's
// xfade does (clip A, the transition while both play, then the rest of clip
// B, with the sound crossfaded), or renders the transition alone
// (--transition-only), calling krDLLApplyEffect once per frame as a host would.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/thread_pool.h"
#include "plugin/effect_api.h"
#include "tools/common/effect_request.h"
#include "tools/common/output_file.h"
#include "tools/quorvandine/engine.h"
#include "tools/quorvandine/media.h"
#include "tools/quorvandine/pipeline.h"
#include "tools/quorvandine/sinks.h"

namespace cli {
namespace {

const char kProgram[] = "quorvandine";

// The command line as given; every value is checked by CheckOptions.
struct Options {
    std::vector<std::string> clips;
    std::vector<std::string> outputs;
    std::string sheet, dumpRaw;
    bool transitionOnly = false;
    std::string offset, duration, frames;
    std::string direction = "grow";
    std::string easing = "linear";
    std::string fps, size, fit = "pad", region;
    std::string border, color, style;
    std::string engine = "builtin", krm, krmHost;
    std::string threads;
    std::string codec = "h264", crf = "18", preset = "veryfast";
    bool noAudio = false, yes = false, never = false, quiet = false, verbose = false;
};

[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& why) {
    throw ToolError(option + " " + (value.empty() ? "''" : value) + ": " + why);
}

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
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != 0 || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The checked request: everything that does not need the clips.
struct Settings {
    Job job;
    bool haveFps = false;
    double offset = -1.0;   // seconds; negative: A's length minus the transition
    double duration = 0.0;  // seconds of transition, when frames is 0
    int frames = 0;
    int width = 0, height = 0;  // --size
    bool haveRegion = false;
    long region[4] = {0, 0, 0, 0};
    EncoderSettings encoder;
    AVPixelFormat format = AV_PIX_FMT_BGR24;
};

// 25, 29.97 (30000/1001), 23.976 (24000/1001), 59.94, or a fraction.
bool ParseRate(const std::string& text, AVRational* rate) {
    const std::vector<std::string> parts = Split(text, '/');
    long num = 0, den = 1;
    double value = 0.0;
    if (parts.size() == 2 && ParseLong(parts[0], 1, 1000000, &num) &&
        ParseLong(parts[1], 1, 1000000, &den)) {
        *rate = AVRational{static_cast<int>(num), static_cast<int>(den)};
    } else if (parts.size() == 1 && ParseDouble(text, &value) && value > 0.0 && value <= 1000.0) {
        const double ntsc = value * 1001.0 / 1000.0;
        if (value == std::floor(value)) {
            *rate = AVRational{static_cast<int>(value), 1};
        } else if (std::fabs(ntsc - std::round(ntsc)) < 0.0015 * ntsc / 30.0) {
            *rate = AVRational{static_cast<int>(std::lround(ntsc)) * 1000, 1001};
        } else {
            *rate = AVRational{static_cast<int>(std::lround(value * 1000.0)), 1000};
        }
    } else {
        return false;
    }
    return av_q2d(*rate) > 0.0 && av_q2d(*rate) <= 1000.0;
}

Settings CheckOptions(const Options& o) {
    Settings s;
    Job& job = s.job;
    job.transitionOnly = o.transitionOnly;
    job.progressBar = !o.quiet && isatty(2);

    // Direction: "grow,shrink", "grow shrink" and "grow then shrink" are one sequence.
    std::string sequence = o.direction;
    std::replace(sequence.begin(), sequence.end(), ',', ' ');
    for (const std::string& d : Split(sequence, ' ')) {
        if (d.empty() || d == "then") continue;
        if (d == "grow" || d == "both") job.directions.push_back(EFF_DIR_GROW);
        if (d == "shrink" || d == "both") job.directions.push_back(EFF_DIR_SHRINK);
        if (d == "both") job.directions.back() = EFF_DIR_SHRINK;
        if (d != "grow" && d != "shrink" && d != "both") job.directions.clear();
        if (job.directions.empty()) break;
    }
    if (job.directions.empty()) {
        Bad("--direction", o.direction,
            "expected grow, shrink, both, or a list such as grow,shrink");
    }
    if (!o.transitionOnly && job.directions.size() > 1) {
        Bad("--direction", o.direction,
            "a join has one transition, grow or shrink (sequences need --transition-only)");
    }
    if (o.easing == "linear") {
        job.easing = Easing::kLinear;
    } else if (o.easing == "ease-in") {
        job.easing = Easing::kEaseIn;
    } else if (o.easing == "ease-out") {
        job.easing = Easing::kEaseOut;
    } else if (o.easing == "ease-in-out") {
        job.easing = Easing::kEaseInOut;
    } else {
        Bad("--easing", o.easing, "expected linear, ease-in, ease-out or ease-in-out");
    }
    if (!o.fps.empty() || o.clips.empty()) {
        const std::string fps = o.fps.empty() ? "25" : o.fps;
        if (!ParseRate(fps, &job.picture.rate)) {
            Bad("--fps", fps,
                "expected frames per second above 0 and at most 1000 (25, 29.97 or 30000/1001)");
        }
        s.haveFps = !o.fps.empty();
    }
    if (!o.frames.empty() && !o.duration.empty()) {
        throw ToolError("--frames and --duration: give one or the other");
    }
    if (!o.frames.empty()) {
        long n = 0;
        if (!ParseLong(o.frames, 2, 100000, &n)) {
            Bad("--frames", o.frames,
                "expected a whole number of frames from 2 to 100000 (the first frame is clip A, "
                "the last clip B)");
        }
        s.frames = static_cast<int>(n);
    } else {
        s.duration = o.transitionOnly ? 2.0 : 1.0;
        if (!o.duration.empty() &&
            (!ParseDouble(o.duration, &s.duration) || s.duration <= 0.0 || s.duration > 3600.0)) {
            Bad("--duration", o.duration, "expected seconds above 0 and at most 3600");
        }
    }
    if (!o.offset.empty()) {
        if (o.transitionOnly)
            Bad("--offset", o.offset, "a join option; --transition-only starts both clips at 0");
        if (!ParseDouble(o.offset, &s.offset) || s.offset < 0.0) {
            Bad("--offset", o.offset, "expected seconds into clip A, 0 or more");
        }
    }
    job.decorated = !o.border.empty() || !o.style.empty() || !o.color.empty();
    if (job.decorated) job.request.style = KRM32_STYLE_HARD;
    if (!o.border.empty() && !tool::ParseBorder(o.border, &job.request.maskParam)) {
        Bad("--border", o.border, "expected a ring width in pixels from 1 to 254");
    }
    if (!o.style.empty() && !tool::ParseStyle(o.style, &job.request.style)) {
        Bad("--style", o.style, "expected border, soft or shadow");
    }
    if (!o.color.empty() && !tool::ParseColor(o.color, &job.request.mergeParam)) {
        Bad("--color", o.color, "expected RRGGBB, #RRGGBB or 0xRRGGBB");
    }
    if (o.engine != "builtin" && o.engine != "krm")
        Bad("--engine", o.engine, "expected builtin or krm");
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
    if (o.fit == "pad") {
        job.picture.fit = Fit::kPad;
    } else if (o.fit == "crop") {
        job.picture.fit = Fit::kCrop;
    } else if (o.fit == "stretch") {
        job.picture.fit = Fit::kStretch;
    } else {
        Bad("--fit", o.fit, "expected pad, crop or stretch");
    }
    if (o.codec != "h264" && o.codec != "hevc" && o.codec != "vp9") {
        Bad("--codec", o.codec, "expected h264, hevc or vp9");
    }
    s.encoder.codec = o.codec;
    long crf = 0;
    const long maxCrf = o.codec == "vp9" ? 63 : 51;
    if (!ParseLong(o.crf, 0, maxCrf, &crf)) {
        Bad("--crf", o.crf,
            "expected a whole number from 0 (lossless) to " + std::to_string(maxCrf));
    }
    s.encoder.crf = static_cast<int>(crf);
    static const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                           "fast",      "medium",    "slow",     "slower",
                                           "veryslow",  "placebo"};
    if (std::find_if(std::begin(kPresets), std::end(kPresets),
                     [&](const char* p) { return o.preset == p; }) == std::end(kPresets)) {
        Bad("--preset", o.preset,
            "expected ultrafast, superfast, veryfast, faster, fast, medium, slow, slower or "
            "veryslow");
    }
    s.encoder.preset = o.preset;
    if (o.yes && o.never) throw ToolError("-y and -n: give one or the other");
    s.encoder.overwrite = o.yes     ? tool::Overwrite::kYes
                          : o.never ? tool::Overwrite::kNever
                                    : tool::Overwrite::kRefuse;
    s.encoder.inputs = o.clips;
    if (o.clips.size() > 2) throw ToolError(o.clips[2] + ": give two clips (A and B), not more");
    if (o.clips.size() == 1) {
        throw ToolError(o.clips[0] + ": give two clips (A and B), or none for the built-in ones");
    }
    for (const std::string& c : o.clips) {
        if (c.empty()) throw ToolError("clip '': empty file name");
    }
    if (o.outputs.empty() && o.sheet.empty() && o.dumpRaw.empty()) {
        throw ToolError(
            "--output: nothing to write; give -o FILE (.mp4, .mov, .mkv, .webm, .gif or "
            "DIR/%04d.png) and/or --sheet FILE.png");
    }
    for (const std::string& out : o.outputs) KindOfOutput(out);
    if (!o.sheet.empty()) {
        std::string ext = o.sheet.size() >= 4 ? o.sheet.substr(o.sheet.size() - 4) : "";
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".png") Bad("--sheet", o.sheet, "the contact sheet is a .png file");
    }
    if (!o.dumpRaw.empty() && o.dumpRaw.empty()) Bad("--dump-raw", o.dumpRaw, "empty file name");
    s.format = !o.outputs.empty() ? FormatForOutput(o.outputs[0]) : AV_PIX_FMT_BGR24;
    if (!o.size.empty()) {
        std::string text = o.size;
        std::replace(text.begin(), text.end(), 'X', 'x');
        const std::vector<std::string> parts = Split(text, 'x');
        long w = 0, h = 0;
        if (parts.size() != 2 || !ParseLong(parts[0], 1, EFF_MAX_WIDTH, &w) ||
            !ParseLong(parts[1], 1, 65536, &h)) {
            Bad("--size", o.size,
                "expected WxH, width 1 to " + std::to_string(EFF_MAX_WIDTH) +
                    " (the plug-in's limit) and height 1 to 65536");
        }
        s.width = static_cast<int>(w);
        s.height = static_cast<int>(h);
    }
    if (!o.region.empty()) {
        const std::vector<std::string> parts = Split(o.region, ',');
        bool ok = parts.size() == 4;
        for (size_t i = 0; ok && i < 4; ++i)
            ok = ParseLong(parts[i], i < 2 ? 0 : 1, 65536, &s.region[i]);
        if (!ok) Bad("--region", o.region, "expected X,Y,W,H (whole numbers, W and H at least 1)");
        s.haveRegion = true;
    }
    job.audio = !o.noAudio && !o.transitionOnly;
    return s;
}

// The clips, or the two built-in ones.
void OpenClips(const Options& o, const Settings& s, std::unique_ptr<Clip>* a,
               std::unique_ptr<Clip>* b) {
    if (o.clips.empty()) {
        const int w = s.width > 0 ? s.width : 640, h = s.height > 0 ? s.height : 360;
        *a = Clip::Builtin(0, w, h);
        *b = Clip::Builtin(1, w, h);
    } else {
        *a = Clip::Open(o.clips[0]);
        *b = Clip::Open(o.clips[1]);
    }
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", s);
    return text;
}

// Output size, rate, format and the transition's timing, checked against the clips.
void Plan(const Options& o, Settings* s, const Clip& a, const Clip& b) {
    Job& job = s->job;
    Picture& p = job.picture;
    p.width = s->width > 0 ? s->width : a.Width();
    p.height = s->height > 0 ? s->height : a.Height();
    if (p.width > EFF_MAX_WIDTH) {
        throw ToolError(a.Name() + ": " + std::to_string(p.width) +
                        " pixels wide; the plug-in takes at most " + std::to_string(EFF_MAX_WIDTH) +
                        " (use --size)");
    }
    if (!o.outputs.empty()) EncodedSize(o.outputs[0], &p.width, &p.height);
    if (static_cast<double>(PitchOf(p.width)) * p.height > 128.0 * 1024 * 1024) {
        Bad("--size", std::to_string(p.width) + "x" + std::to_string(p.height),
            "frames over 128 MiB are not supported");
    }
    if (!s->haveFps && !o.clips.empty()) p.rate = a.Rate();
    p.format = s->format;
    p.matrix = MatrixForHeight(p.height);
    const double rate = av_q2d(p.rate);
    job.transitionFrames =
        s->frames > 0 ? s->frames : static_cast<int>(std::lround(s->duration * rate));
    const std::string durationText = o.duration.empty() ? o.frames : o.duration;
    const std::string durationOption = o.frames.empty() ? "--duration" : "--frames";
    if (job.transitionFrames < 2 || job.transitionFrames > 100000) {
        Bad(durationOption, durationText.empty() ? Seconds(s->duration) : durationText,
            "gives " + std::to_string(job.transitionFrames) + " frames at " +
                std::to_string(rate).substr(0, 6) +
                " fps; the transition needs 2 to 100000 frames");
    }
    const double transition = job.transitionFrames / rate;
    if (!job.transitionOnly) {
        // Lengths as the clips decode, in whole frames at the output rate.
        const int64_t framesA = a.Frames(p.rate);
        job.framesB = b.Frames(p.rate);
        if (job.framesB < job.transitionFrames) {
            Bad(durationOption, durationText.empty() ? Seconds(transition) : durationText,
                "longer than clip B (" + Seconds(b.Seconds()) + ")");
        }
        if (s->offset < 0) {
            job.offsetFrames = framesA - job.transitionFrames;
            if (job.offsetFrames < 0) {
                Bad(durationOption, durationText.empty() ? Seconds(transition) : durationText,
                    "longer than clip A (" + Seconds(a.Seconds()) + ")");
            }
        } else {
            job.offsetFrames = std::llround(s->offset * rate);
            if (job.offsetFrames + job.transitionFrames > framesA) {
                Bad("--offset", o.offset,
                    "the transition would run past the end of clip A (" + Seconds(a.Seconds()) +
                        "; offset + " + Seconds(transition) + " of transition)");
            }
        }
        for (const Clip* clip : {&a, &b}) {
            if (!clip->Notice().empty())
                std::fprintf(stderr, "%s: %s\n", kProgram, clip->Notice().c_str());
        }
    }
    EffectRequest& r = job.request;
    r.left = 0;
    r.top = 0;
    r.width = p.width;
    r.height = p.height;
    if (s->haveRegion) {
        const long* v = s->region;
        if (v[0] + v[2] > p.width || v[1] + v[3] > p.height) {
            Bad("--region", o.region,
                "outside the " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                    " frame");
        }
        r.left = static_cast<int32_t>(v[0]);
        r.top = static_cast<int32_t>(v[1]);
        r.width = static_cast<int32_t>(v[2]);
        r.height = static_cast<int32_t>(v[3]);
    }
    if (!a.HasAudio() && !b.HasAudio()) job.audio = false;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// The directory of this executable and its parents, then the working
// directory and its parents: where a build tree's files are looked for.
std::vector<std::string> SearchRoots() {
    std::vector<std::string> roots;
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::vector<std::string> starts;
    if (n > 0) starts.push_back(DirName(std::string(buffer, static_cast<size_t>(n))));
    if (getcwd(buffer, sizeof buffer) != nullptr) starts.push_back(buffer);
    for (std::string dir : starts) {
        for (;;) {
            roots.push_back(dir);
            if (dir == "/" || dir == ".") break;
            dir = DirName(dir);
        }
    }
    return roots;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    for (const std::string& dir : Split(path != nullptr ? path : "", ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The krm engine's own Wine prefix: $XDG_CACHE_HOME/quorvandine/wine, else
// ~/.cache/quorvandine/wine.
std::string WinePrefix() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == 0)
            throw ToolError(
                "--engine krm: neither XDG_CACHE_HOME nor HOME is set, so there is no cache folder "
                "for its Wine prefix");
        base = std::string(home) + "/.cache";
    }
    std::string dir;
    for (const std::string& part : Split(base + "/quorvandine", '/')) {
        if (part.empty()) continue;
        dir += "/" + part;
        mkdir(dir.c_str(), 0755);
    }
    return dir + "/wine";
}

std::unique_ptr<Engine> StartEngine(const Options& o) {
    if (o.engine != "krm") return MakeBuiltinEngine();
    std::string krm = o.krm;
    if (!krm.empty()) {
        if (!Exists(krm)) Bad("--krm", krm, "no such file");
    } else {
        for (const std::string& root : SearchRoots()) {
            if (Exists(root + "/build/win32/Quorvandine.krm")) {
                krm = root + "/build/win32/Quorvandine.krm";
                break;
            }
        }
        if (krm.empty()) {
            throw ToolError(
                "--engine krm: Quorvandine.krm not found (build it with make win32, or give --krm "
                "PATH)");
        }
    }
    if (!Exists(DirName(krm) + "/KRM32.dll")) {
        throw ToolError(
            "--engine krm: no KRM32.dll beside " + krm +
            " (the plug-in needs the host's effect library there; make win32 builds our stand-in)");
    }
    std::string host = o.krmHost.empty() ? DirName(krm) + "/krm-host.exe" : o.krmHost;
    if (!Exists(host)) Bad("--krm-host", host, "no such file (make win32 builds it)");
    if (!OnPath("wine")) {
        throw ToolError(
            "--engine krm: wine is not installed (install wine and wine32, or use --engine "
            "builtin)");
    }
    krm = Absolute(krm);
    host = Absolute(host);
    std::string launcher;
    std::string dir = DirName(host);
    for (int up = 0; up < 4; ++up) {
        if (Exists(dir + "/cmake/wine-run.sh")) {
            launcher = dir + "/cmake/wine-run.sh";
            break;
        }
        if (dir == "/" || dir == ".") break;
        dir = DirName(dir);
    }
    return MakeKrmEngine(host, krm, launcher, WinePrefix());
}

int Run(const Options& o) {
    av_log_set_level(o.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    Settings s = CheckOptions(o);
    std::unique_ptr<Clip> a, b;
    OpenClips(o, s, &a, &b);
    Plan(o, &s, *a, *b);

    std::vector<std::unique_ptr<Sink>> sinks;
    for (const std::string& out : o.outputs) {
        sinks.push_back(OpenSink(out, s.job.picture, s.encoder, s.job.audio));
    }
    if (!o.dumpRaw.empty()) sinks.push_back(OpenRawSink(o.dumpRaw, s.job.picture, s.encoder));
    std::unique_ptr<PngFile> sheet;
    if (!o.sheet.empty()) sheet = std::make_unique<PngFile>(o.sheet, s.encoder);
    std::unique_ptr<Engine> engine = StartEngine(o);

    // A GIF gets one palette made from the whole output: a first pass over
    // freshly opened clips feeds palettegen, so memory stays flat.
    if (std::any_of(sinks.begin(), sinks.end(), [](const auto& k) { return k->NeedsPalette(); })) {
        std::unique_ptr<Clip> pa, pb;
        OpenClips(o, s, &pa, &pb);
        Job first = s.job;
        first.audio = false;
        std::vector<std::unique_ptr<Sink>> palette;
        palette.push_back(OpenPaletteSink(s.job.picture));
        RunJob(first, pa.get(), pb.get(), engine.get(), palette, nullptr);
        for (auto& sink : sinks) {
            if (sink->NeedsPalette()) sink->SetPalette(palette[0]->Palette());
        }
    }
    RunJob(s.job, a.get(), b.get(), engine.get(), sinks, sheet.get());
    engine.reset();
    for (auto& sink : sinks) sink->Commit();
    if (sheet) sheet->Commit();
    return 0;
}

void AddOptions(CLI::App* app, Options* o) {
    app->add_option("clips", o->clips,
                    "clip A (outgoing) and clip B (incoming); none: two built-in clips")
        ->type_name("A B");
    app->add_option("-o,--output", o->outputs,
                    "FILE.mp4|.mov|.mkv|.webm|.gif, DIR/%04d.png, or - (standard output), a FIFO "
                    "or a device (Matroska); may repeat");
    app->add_flag("-y", o->yes, "overwrite existing outputs");
    app->add_flag("-n", o->never, "never overwrite: refuse when an output exists");
    app->add_option(
        "--offset", o->offset,
        "seconds of clip A before the transition (default: A's length minus the transition)");
    app->add_option("--duration", o->duration,
                    "seconds of transition (default 1; 2 with --transition-only)");
    app->add_option("--frames", o->frames, "frames of transition, instead of --duration");
    app->add_flag("--transition-only", o->transitionOnly,
                  "only the transition frames, both clips from their first frame");
    app->add_option("--sheet", o->sheet,
                    "contact sheet PNG: progress 0, 0.25, 0.5, 0.75, 1 per direction");
    app->add_option("--dump-raw", o->dumpRaw,
                    "every frame as raw BGR24, rows unpadded, top row first");
    app->add_option(
           "--direction", o->direction,
           "grow or shrink; with --transition-only also both or a sequence such as grow,shrink")
        ->capture_default_str();
    app->add_option("--easing", o->easing, "linear, ease-in, ease-out or ease-in-out")
        ->capture_default_str();
    app->add_option("--fps", o->fps,
                    "output frame rate (default: clip A's; 25 for the built-in clips), e.g. 25, "
                    "29.97 or 30000/1001");
    app->add_option("--size", o->size,
                    "output size WxH (default: clip A's; 640x360 for the built-in clips)");
    app->add_option("--fit", o->fit,
                    "how a clip of another shape fills the frame: pad, crop or stretch")
        ->capture_default_str();
    app->add_option("--region", o->region,
                    "region X,Y,W,H the transition is rendered in (default: whole frame)");
    app->add_option("--border", o->border,
                    "decorated frame: ring width in pixels, 1 to 254 (default 4)");
    app->add_option("--color", o->color,
                    "decorated frame: colour RRGGBB, #RRGGBB or 0xRRGGBB (default FFFFFF)");
    app->add_option("--style", o->style,
                    "decorated frame: border, soft or shadow (default border)");
    app->add_option("--engine", o->engine,
                    "builtin (linked in) or krm (Quorvandine.krm under Wine)")
        ->capture_default_str();
    app->add_option("--krm", o->krm,
                    "the .krm for --engine krm (default build/win32/Quorvandine.krm)");
    app->add_option("--krm-host", o->krmHost,
                    "krm-host.exe for --engine krm (default: beside the .krm)");
    app->add_option("--codec", o->codec,
                    "video codec for .mp4/.mov/.mkv: h264, hevc or vp9 (.webm: vp9)")
        ->capture_default_str();
    app->add_option("--crf", o->crf, "quality: 0 lossless .. 51 (vp9 63)")->capture_default_str();
    app->add_option("--preset", o->preset, "x264/x265 speed preset")->capture_default_str();
    app->add_flag("--no-audio", o->noAudio, "no audio track");
    app->add_option("--threads", o->threads,
                    "threads per frame, 1 to 64 (default: QUORVANDINE_THREADS, else up to 4)");
    app->add_flag("-q,--quiet", o->quiet, "no progress bar");
    app->add_flag("--verbose", o->verbose, "show FFmpeg's own messages");
}

}  // namespace

// An option given with an empty value ("--fps ''") is a mistake, not the
// default: the options keep their values as text, where empty means unset.
void RefuseEmptyValues(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (!option->nonpositional() || option->get_expected_min() == 0) continue;
        for (const std::string& value : option->results()) {
            if (value.empty()) Bad(option->get_name(), "", "empty value");
        }
    }
}

}  // namespace cli

int main(int argc, char** argv) {
    cli::Options o;
    CLI::App app{
        "Joins clip A and clip B with the Quorvandine transition (as ffmpeg's xfade "
        "does, with the sound crossfaded), or renders the transition alone.",
        "quorvandine"};
    cli::AddOptions(&app, &o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        std::fprintf(stderr, "%s: %s (see --help)\n", cli::kProgram, message.c_str());
        return 2;
    }
    tool::InstallCleanup();
    try {
        cli::RefuseEmptyValues(app);
        return cli::Run(o);
    } catch (const tool::ToolError& e) {
        std::fprintf(stderr, "%s: %s\n", cli::kProgram, e.what());
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", cli::kProgram, e.what());
        return 1;
    }
}
