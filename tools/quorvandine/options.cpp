/*
 * Turns the command line into a Settings. ParseCommandLine registers the options with CLI11, whose
 * validators test each typed text, mostly with the same parsers that SettingsOf later runs to
 * convert it; that is why SettingsOf ignores most of their results. In between, CheckTogether
 * looks at values that clash with one another. A validator's refusal travels through CLI11's
 * exception as marked text, Reword makes one line of it, and Say prints it. A new option therefore
 * needs a field in Options, a validator, and a line in SettingsOf.
 */
#include "tools/quorvandine/options.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/thread_pool.h"
#include "plugin/effect_api.h"
#include "tools/common/effect_request.h"
#include "tools/quorvandine/messages.h"

namespace cli {
namespace {

// The command line as given, each value already checked by its validator.
struct Options {
    std::vector<std::string> clips;
    std::string clipList;  // --clips FILE
    std::vector<std::string> outputs;
    std::string sheet, dumpRaw;
    bool transitionOnly = false;
    // Empty means the option was not given; the validators refuse an empty value, so SettingsOf
    // can tell a default from a typed one.
    std::string offset, duration, frames;  // as typed: messages about timing quote them
    std::string still;                     // --still S
    std::string direction = "grow";
    std::string easing = qv::kEasingNames[static_cast<int>(qv::Easing::kLinear)];
    std::string fps, size, fit = "pad", region;
    std::string border, color, style;
    std::string engine = "builtin", krm, krmHost;
    int threads = 0;  // 0: QUORVANDINE_THREADS, else the plug-in's own limit
    std::string codec = "h264", preset = "veryfast";
    int crf = 18;
    bool noAudio = false, yes = false, never = false, quiet = false, verbose = false;
};

// Takes digits only, so a sign, a blank or an empty text is refused, while leading zeros pass. The
// cap of 12 characters keeps std::stol from throwing where long has 64 bits, as twelve digits fit.
// *out is written only on success.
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

// Decimal only, as every number the tool takes: digits with at most one point
// ("0.5", ".5", "2."); no sign, exponent, hexadecimal, "inf" or blanks.
bool ParseDouble(const std::string& text, double* out) {
    size_t digits = 0, points = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return false;
        }
    }
    if (digits == 0 || points > 1) return false;
    char* end = nullptr;
    // strtod sets errno on a failure but does not clear it on success, so an old value would
    // refuse a good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // errno catches a number out of double's range, such as 400 nines. *end catches a conversion
    // that stopped early, as at the point in a locale whose decimal mark is a comma.
    if (errno != 0 || *end != 0 || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// Keeps empty parts: "1,,2" gives three parts and "" gives one empty part, so the result is never
// an empty list. Callers rely on this to refuse stray separators, since the empty part fails their
// own check.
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

// 25, 29.97 (30000/1001), 23.976 (24000/1001), 59.94, or a fraction.
bool ParseRate(const std::string& text, AVRational* rate) {
    const std::vector<std::string> parts = Split(text, '/');
    long num = 0, den = 1;
    double value = 0.0;
    if (parts.size() == 2 && ParseLong(parts[0], 1, 1000000, &num) &&
        ParseLong(parts[1], 1, 1000000, &den)) {
        *rate = AVRational{static_cast<int>(num), static_cast<int>(den)};
    } else if (parts.size() == 1 && ParseDouble(text, &value) && value > 0.0 && value <= 1000.0) {
        // The whole rate of which this would be 1000/1001. 29.97 gives 29.99997, well within
        // 0.0015 of 30, and becomes 30000/1001. The tolerance grows with the rate, about 0.003 at
        // 59.94. 12.5 gives 12.5125, too far from 13, and becomes 12500/1000.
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
    // Both forms can still miss the range: 1000000/1 passes ParseLong but is far above 1000, and
    // 0.0004 rounds to 0/1000. *rate has been written by then, so a caller must not use it after
    // false.
    return av_q2d(*rate) > 0.0 && av_q2d(*rate) <= 1000.0;
}

bool ParseSize(const std::string& size, int* width, int* height) {
    std::string text = size;
    // A capital X separates too, so 640X360 is 640x360.
    std::replace(text.begin(), text.end(), 'X', 'x');
    const std::vector<std::string> parts = Split(text, 'x');
    long w = 0, h = 0;
    // "640x" and "x360" leave an empty part, which ParseLong refuses, and "1x2x3" gives three
    // parts. Neither output is written unless both numbers are good.
    if (parts.size() != 2 || !ParseLong(parts[0], 1, EFF_MAX_WIDTH, &w) ||
        !ParseLong(parts[1], 1, 65536, &h)) {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// A validator's refusal: the value between marks, so that the one line can read
// "--fps 0: expected ..." (Reword) rather than CLI11's "--fps: ...".
const char kValueStart = '\x01', kValueEnd = '\x02';

// CLI11 takes an empty string from a validator as approval and any other as the text of its error.
// The test is copied into the lambda, because the validator outlives this call. The empty
// description at the end adds nothing to the option's type in --help.
CLI::Validator Expect(std::function<bool(const std::string&)> good, const std::string& expected) {
    return CLI::Validator(
        [good, expected](std::string& value) -> std::string {
            if (good(value)) return "";
            return kValueStart + value + kValueEnd + expected;
        },
        "");
}

// The comparison is exact, case included: "Pad" is not "pad". SettingsOf depends on that when it
// compares with the same words.
CLI::Validator OneOf(const std::vector<std::string>& names, const std::string& expected) {
    return Expect(
        [names](const std::string& v) {
            return std::find(names.begin(), names.end(), v) != names.end();
        },
        expected);
}

// Seconds from 0 (or above it) up to most.
bool GoodSeconds(const std::string& v, bool zero, double most) {
    double s = 0.0;
    // A caller without an upper limit passes HUGE_VAL, which every number from ParseDouble meets,
    // as infinities are refused there.
    return ParseDouble(v, &s) && (zero ? s >= 0.0 : s > 0.0) && s <= most;
}

CLI::Validator Seconds(bool zero, double most, const std::string& expected) {
    return Expect([=](const std::string& v) { return GoodSeconds(v, zero, most); }, expected);
}

// One value, or several separated by commas (one per cut), each good.
CLI::Validator EachOf(std::function<bool(const std::string&)> good, const std::string& expected) {
    return Expect(
        [good](const std::string& v) {
            // An empty item reaches good as "", so "1,,2" and a trailing comma are refused as long
            // as good refuses an empty text.
            for (const std::string& part : Split(v, ',')) {
                if (!good(part)) return false;
            }
            return true;
        },
        expected);
}

// This only judges the text; n is dropped. The options that use it are bound to int fields, which
// CLI11 fills itself.
CLI::Validator WholeNumber(long minimum, long maximum, const std::string& expected) {
    return Expect(
        [=](const std::string& v) {
            long n = 0;
            return ParseLong(v, minimum, maximum, &n);
        },
        expected);
}

// Asks only for a name that is not empty; whether the file exists is not looked at here.
const CLI::Validator kFileName =
    Expect([](const std::string& v) { return !v.empty(); }, "expected a file name");

void AddOutputs(CLI::App* app, Options* o) {
    // Each -o takes exactly one name, so in "-o out.mp4 a.mp4 b.mp4" the last two stay clips
    // instead of becoming outputs. TakeAll gathers the names when -o is repeated, where CLI11
    // would otherwise refuse a second one.
    app->add_option("-o,--output", o->outputs,
                    "FILE.mp4|.mov|.mkv|.webm|.gif, DIR/%04d.png, or - (standard output), a FIFO "
                    "or a device (Matroska); one name each time, may repeat")
        ->allow_extra_args(false)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("FILE")
        ->check(Expect([](const std::string& v) { return !v.empty() && v != "--"; },
                       "expected a file name (a file named -- is ./--)"));
    app->add_option("--sheet", o->sheet,
                    "contact sheet PNG: progress 0, 0.25, 0.5, 0.75, 1 per direction")
        ->type_name("FILE.png")
        ->check(Expect(
            [](const std::string& v) {
                // The last four characters, lower-cased below, so SHEET.PNG passes. A shorter name
                // yields an empty ending and is refused, without substr being asked for a start
                // before the text.
                std::string ext = v.size() >= 4 ? v.substr(v.size() - 4) : "";
                for (char& c : ext)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return ext == ".png";
            },
            "the contact sheet is a .png file"));
    app->add_option("--dump-raw", o->dumpRaw,
                    "every frame as raw BGR24, rows unpadded, top row first")
        ->type_name("FILE")
        ->check(kFileName);
    // Kept so that -n can exclude it. CLI11 applies an exclusion both ways, so the order on the
    // command line does not matter.
    CLI::Option* yes = app->add_flag("-y", o->yes, "overwrite existing outputs");
    app->add_flag("-n", o->never, "never overwrite: refuse when an output exists")->excludes(yes);
}

// "linear, ease-in, ease-out or ease-in-out": the renderer's names of its curves.
std::string EasingList(const char* last) {
    std::string list;
    for (int i = 0; i < qv::kEasingCount; ++i) {
        // The separator goes before each name but the first: last, between blanks, before the
        // final one and a comma before the others. The std::string gives the arms of the choice a
        // common type.
        list += (i == 0 ? "" : i + 1 == qv::kEasingCount ? std::string(" ") + last + " " : ", ");
        list += qv::kEasingNames[i];
    }
    return list;
}

// Declared ahead because the check of --direction below calls it; the body comes after
// CheckTogether.
bool ParseDirections(const std::string& text, std::vector<uint32_t>* directions);

void AddTiming(CLI::App* app, Options* o) {
    // The handle is kept so that --offset and --still can exclude this flag.
    CLI::Option* only =
        app->add_flag("--transition-only", o->transitionOnly,
                      "only the transition frames, both clips from their first frame");
    app->add_option(
           "--offset", o->offset,
           "two clips: seconds of clip A before the transition (default: A's length minus the "
           "transition)")
        ->type_name("S")
        ->check(Seconds(true, HUGE_VAL, "expected seconds into clip A, 0 or more"))
        ->excludes(only);
    CLI::Option* duration =
        app->add_option("--duration", o->duration,
                        "seconds of each transition, or one per cut: 1,0.5,2 (default 1; 2 with "
                        "--transition-only)")
            ->type_name("S[,S...]")
            ->check(EachOf([](const std::string& v) { return GoodSeconds(v, false, 3600.0); },
                           "expected seconds above 0 and at most 3600, or one per cut: 1,0.5,2"));
    // Excludes --duration, so at most one of the two texts is set when SettingsOf chooses between
    // them. The limits are those SettingsOf passes to ParseLong again, and the two places must
    // agree, or an accepted number would be converted to 0.
    app->add_option("--frames", o->frames,
                    "frames of each transition, or one per cut, instead of --duration")
        ->type_name("N[,N...]")
        ->check(EachOf(
            [](const std::string& v) {
                long n = 0;
                return ParseLong(v, kMinTransitionFrames, kMaxTransitionFrames, &n);
            },
            "expected a whole number of frames from " + std::to_string(kMinTransitionFrames) +
                " to " + std::to_string(kMaxTransitionFrames) +
                " (the first frame is the outgoing clip, the last the incoming one), or one per "
                "cut"))
        ->excludes(duration);
    app->add_option("--direction", o->direction,
                    "grow or shrink, one per cut (grow,shrink,grow) or alternate (grow, shrink, "
                    "grow, ...); with --transition-only also both or a sequence such as "
                    "grow,shrink")
        ->capture_default_str()
        ->check(Expect(
            [](const std::string& v) {
                // A scratch list; SettingsOf parses the text again to keep the result. "alternate"
                // is let through only as the whole value, because ParseDirections does not know
                // it: "grow,alternate" is refused.
                std::vector<uint32_t> d;
                return v == "alternate" || ParseDirections(v, &d);
            },
            "expected grow, shrink, alternate, both, or a list such as grow,shrink"));
    char still[32];
    // %g writes a whole number of seconds without decimals, where std::to_string would add six
    // zeros.
    std::snprintf(still, sizeof still, "%g", kDefaultStillSeconds);
    app->add_option(
           "--still", o->still,
           std::string("seconds a still image among the clips lasts (default ") + still + ")")
        ->type_name("S")
        ->check(Seconds(false, 86400.0, "expected seconds above 0 and at most 86400"))
        ->excludes(only);
    // One text for both the help and the refusal, made from the renderer's table, so a curve added
    // there shows up in both.
    const std::string easings = EasingList("or");
    app->add_option("--easing", o->easing, easings)
        ->capture_default_str()
        ->check(Expect(
            [](const std::string& v) {
                qv::Easing e;
                return qv::EasingFromName(v.c_str(), &e);
            },
            "expected " + easings));
}

void AddPicture(CLI::App* app, Options* o) {
    app->add_option(
           "--fps", o->fps,
           "output frame rate (default: the first moving clip's; 25 for photos alone and the "
           "built-in clips), e.g. 25, 29.97 or 30000/1001")
        ->type_name("R")
        ->check(Expect(
            [](const std::string& v) {
                // The parsed rate is dropped here. The field keeps the typed text, which
                // SettingsOf parses again and also quotes in rateGiven.
                AVRational r;
                return ParseRate(v, &r);
            },
            "expected frames per second above 0 and at most 1000 (25, 29.97 or 30000/1001)"));
    app->add_option("--size", o->size,
                    "output size WxH (default: the first clip's; 640x360 for the built-in clips)")
        ->type_name("WxH")
        ->check(Expect(
            [](const std::string& v) {
                int w = 0, h = 0;
                return ParseSize(v, &w, &h);
            },
            "expected WxH, width 1 to " + std::to_string(EFF_MAX_WIDTH) +
                " (the plug-in's limit) and height 1 to 65536"));
    app->add_option("--fit", o->fit,
                    "how a clip of another shape fills the frame: pad, crop or stretch")
        ->capture_default_str()
        ->check(OneOf({"pad", "crop", "stretch"}, "expected pad, crop or stretch"));
    app->add_option("--region", o->region,
                    "region X,Y,W,H the transition is rendered in (default: whole frame)")
        ->type_name("X,Y,W,H")
        ->check(Expect(
            [](const std::string& v) {
                int32_t r[4];
                return tool::ParseRegion(v, r);
            },
            "expected X,Y,W,H (whole numbers, W and H at least 1)"));
}

// None of the three has its default filled in here, because giving any one of them is what turns
// the decorated frame on in SettingsOf; a captured default would turn it on for every run.
void AddDecoration(CLI::App* app, Options* o) {
    app->add_option("--border", o->border,
                    "decorated frame: ring width in pixels, 1 to 254 (default 4)")
        ->type_name("N")
        ->check(Expect(
            [](const std::string& v) {
                uint32_t n = 0;
                return tool::ParseBorder(v, &n);
            },
            "expected a ring width in pixels from 1 to 254"));
    app->add_option("--color", o->color,
                    "decorated frame: colour RRGGBB, #RRGGBB or 0xRRGGBB (default FFFFFF)")
        ->type_name("RRGGBB")
        ->check(Expect(
            [](const std::string& v) {
                uint32_t c = 0;
                return tool::ParseColor(v, &c);
            },
            "expected RRGGBB, #RRGGBB or 0xRRGGBB"));
    app->add_option("--style", o->style, "decorated frame: border, soft or shadow (default border)")
        ->check(Expect(
            [](const std::string& v) {
                uint32_t style = 0;
                return tool::ParseStyle(v, &style);
            },
            "expected border, soft or shadow"));
}

void AddEngine(CLI::App* app, Options* o) {
    app->add_option("--engine", o->engine,
                    "builtin (linked in) or krm (Quorvandine.krm under Wine)")
        ->capture_default_str()
        ->check(OneOf({"builtin", "krm"}, "expected builtin or krm"));
    app->add_option("--krm", o->krm,
                    "the .krm for --engine krm (default: the one installed with the tool, or "
                    "of the build it is part of)")
        ->type_name("FILE")
        ->check(kFileName);
    app->add_option("--krm-host", o->krmHost,
                    "krm-host.exe for --engine krm (default: the one installed with the tool, or "
                    "of the build it is part of)")
        ->type_name("FILE")
        ->check(kFileName);
    // 0 is refused because Options keeps it for "not given"; CheckTogether reads it that way when
    // it decides whether the environment variable counts.
    app->add_option("--threads", o->threads,
                    "threads per frame, 1 to " + std::to_string(POOL_MAX_SLICES) +
                        " (default: QUORVANDINE_THREADS, else up to 4)")
        ->type_name("N")
        ->check(
            WholeNumber(1, POOL_MAX_SLICES, "expected 1 to " + std::to_string(POOL_MAX_SLICES)));
}

void AddEncoder(CLI::App* app, Options* o) {
    app->add_option("--codec", o->codec,
                    "video codec for .mp4/.mov/.mkv: h264, hevc or vp9 (.webm: vp9)")
        ->capture_default_str()
        ->check(OneOf({"h264", "hevc", "vp9"}, "expected h264, hevc or vp9"));
    // A validator sees its own option only, so the limit is vp9's 63 whatever --codec says.
    app->add_option("--crf", o->crf, "quality: 0 lossless .. 51 (vp9 63)")
        ->capture_default_str()
        ->check(WholeNumber(0, 63, "expected a whole number from 0 (lossless) to 51 (vp9: 63)"));
    app->add_option("--preset", o->preset, "x264/x265 speed preset")
        ->capture_default_str()
        ->check(OneOf({"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow",
                       "slower", "veryslow", "placebo"},
                      "expected ultrafast, superfast, veryfast, faster, fast, medium, slow, "
                      "slower or veryslow"));
    app->add_flag("--no-audio", o->noAudio, "no audio track");
    app->add_flag("-q,--quiet", o->quiet, "no progress bar");
    app->add_flag("--verbose", o->verbose, "show FFmpeg's own messages");
}

// "--fps: \1VALUE\2WHY" (a validator's refusal) as "--fps VALUE: WHY".
std::string Reword(std::string message) {
    // Some of CLI11's messages span lines; the tool's are one line each.
    std::replace(message.begin(), message.end(), '\n', ' ');
    const size_t start = message.find(kValueStart), end = message.find(kValueEnd);
    // Without both marks the message is CLI11's own, such as one about a missing value or two
    // options that exclude each other, and stands as it is.
    if (start == std::string::npos || end == std::string::npos || end < start) return message;
    // For --fps 0 this is "--fps: ", trimmed to "--fps" by the loop below, and the result reads
    // "--fps 0: expected ...". An empty value is shown as '' so that the line does not seem to
    // lack a word.
    std::string name = message.substr(0, start);
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
    const std::string value = message.substr(start + 1, end - start - 1);
    return name + " " + (value.empty() ? "''" : value) + ": " + message.substr(end + 1);
}

// What one option's validator cannot see: values that only go together with
// others (the counts that depend on the clips are the plan's).
std::string CheckTogether(const Options& o) {
    // Checked here and not by an exclusion between the options, since the other values of
    // --direction do go with --transition-only. The first clash found is the one reported, and an
    // empty result means there is none.
    if (o.transitionOnly && o.direction == "alternate") {
        return "--direction alternate: takes turns at a join's cuts; --transition-only takes "
               "grow, shrink, both or a sequence such as grow,shrink";
    }
    if (!o.clipList.empty() && !o.clips.empty()) {
        return "--clips " + o.clipList + ": the clips come from the list or from the command " +
               "line, not both (" + o.clips[0] + ")";
    }
    // The threads the plug-in takes from the environment, when --threads does not
    // replace them, are checked as --threads is.
    const char* threads = std::getenv("QUORVANDINE_THREADS");
    long n = 0;
    // A variable set to nothing is not the same as an unset one: it fails ParseLong and is
    // refused, shown as ''. With --threads given, the variable is not judged at all.
    if (o.threads == 0 && threads != nullptr && !ParseLong(threads, 1, POOL_MAX_SLICES, &n)) {
        return std::string("QUORVANDINE_THREADS=") + (*threads ? threads : "''") +
               ": expected 1 to " + std::to_string(POOL_MAX_SLICES) +
               " threads per frame, as --threads takes (or leave it unset)";
    }
    return "";
}

bool ParseDirections(const std::string& text, std::vector<uint32_t>* directions) {
    // Emptied first, so a list used before does not leak into the result. After false it may hold
    // the items read before the bad one.
    directions->clear();
    // Every item between commas names something: "grow,,shrink" and "grow," are refused,
    // as an empty item of --duration is.
    for (const std::string& item : Split(text, ',')) {
        bool named = false;
        // Blanks separate words inside an item, and "then" is a filler, so "grow then shrink"
        // gives the same two directions as "grow,shrink". "both" adds two, grow first: "both,grow"
        // is grow, shrink, grow.
        for (const std::string& d : Split(item, ' ')) {
            if (d.empty()) continue;
            // Set ahead of the test for "then", so an item made of that word alone counts as named
            // although it adds no direction.
            named = true;
            if (d == "then") continue;
            if (d == "grow" || d == "both") directions->push_back(EFF_DIR_GROW);
            if (d == "shrink" || d == "both") directions->push_back(EFF_DIR_SHRINK);
            if (d != "grow" && d != "shrink" && d != "both") return false;
        }
        if (!named) return false;
    }
    // Still empty when the whole text is "then", which is refused here.
    return !directions->empty();
}

// --help lists the options in the order they are added, so the order of these calls is the order
// the user reads. The number of clips is not checked here, as none at all is allowed.
void AddOptions(CLI::App* app, Options* o) {
    app->add_option("clips", o->clips,
                    "the clips in order, two or more, a transition at every cut; still images "
                    "too; none: two built-in clips. A name that starts with - goes after -- or "
                    "as ./-name")
        ->type_name("A B [C ...]");
    app->add_option("--clips", o->clipList,
                    "a text file that lists the clips, one path a line (relative to the file's "
                    "folder; # starts a comment); - reads the list from standard input, its "
                    "names relative to the working folder")
        ->type_name("FILE")
        ->check(kFileName);
    AddOutputs(app, o);
    AddTiming(app, o);
    AddPicture(app, o);
    AddDecoration(app, o);
    AddEngine(app, o);
    AddEncoder(app, o);
}

// The values of the options (the checks are the validators'; this only converts).
Settings SettingsOf(const Options& o);

}  // namespace

// Returns -1 when the run should go on, with *s filled. Any other result is an exit status, and *s
// is then untouched: 2 after a refusal, or what CLI11 gives once it has printed the help.
int ParseCommandLine(int argc, char** argv, Settings* s) {
    // Declared before app, which holds references to these fields and fills them while it parses.
    Options options;
    Options* o = &options;
    CLI::App app{
        "Joins clips with the Quorvandine transition at every cut (as ffmpeg's chained xfade "
        "does, with the sound crossfaded), or renders one transition alone.",
        "quorvandine"};
    AddOptions(&app, o);
    std::string refusal;
    try {
        // CallForHelp and ExtrasError both derive from ParseError, so their handlers must stay
        // ahead of the general one. CheckTogether runs only if parse did not throw, and so sees
        // values that passed their validators.
        app.parse(argc, argv);
        refusal = CheckTogether(*o);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ExtrasError&) {
        // The words that matched no option; only the first is named, to keep the message to one
        // line.
        const std::vector<std::string> extras = app.remaining();
        const std::string first = extras.empty() ? "?" : extras[0];
        refusal = first +
                  ": no such option (a clip whose name starts with - goes after --, or "
                  "write ./" +
                  first + ")";
    } catch (const CLI::ParseError& e) {
        refusal = Reword(e.what()) + " (see --help)";
    }
    if (!refusal.empty()) {
        Say(refusal);
        return 2;
    }
    *s = SettingsOf(*o);
    return -1;
}

namespace {

Settings SettingsOf(const Options& o) {
    Settings s;
    s.clips = o.clips;
    s.clipList = o.clipList;
    s.outputs = o.outputs;
    s.dumpRaw = o.dumpRaw;
    s.sheet = o.sheet;
    s.transitionOnly = o.transitionOnly;
    // 2 is stderr: no bar when it goes to a file or a pipe.
    s.progressBar = !o.quiet && isatty(2);
    s.verbose = o.verbose;
    s.alternate = o.direction == "alternate";
    // Skipped for "alternate", which ParseDirections would refuse after clearing the list.
    if (!s.alternate) ParseDirections(o.direction, &s.directions);
    s.directionText = o.direction;
    // The names table the MLT transition reads too (--easing is checked against it).
    if (!qv::EasingFromName(o.easing.c_str(), &s.easing)) s.easing = qv::Easing::kLinear;
    s.haveRate = !o.fps.empty();
    if (s.haveRate) ParseRate(o.fps, &s.rate);
    // Without --frames the loop gets no parts at all; Split of an empty text would give one empty
    // part and so a length of 0 frames.
    for (const std::string& part :
         o.frames.empty() ? std::vector<std::string>() : Split(o.frames, ',')) {
        long n = 0;
        ParseLong(part, kMinTransitionFrames, kMaxTransitionFrames, &n);
        s.frames.push_back(static_cast<int>(n));
    }
    // Guarded in the same way. "1,0.5,2" gives three lengths, in the order of the cuts.
    for (const std::string& part :
         o.duration.empty() ? std::vector<std::string>() : Split(o.duration, ',')) {
        double seconds = 0.0;
        ParseDouble(part, &seconds);
        s.durations.push_back(seconds);
    }
    // With neither option there is one default length, so durations[0] exists where the last
    // choice below reads it.
    if (s.frames.empty() && s.durations.empty())
        s.durations.push_back(o.transitionOnly ? 2.0 : 1.0);
    // What messages about timing quote: the option with its typed text, or for the default no
    // option name and "1 s" or "2 s".
    s.lengthGiven = !o.frames.empty()     ? Given{"--frames", o.frames}
                    : !o.duration.empty() ? Given{"--duration", o.duration}
                                          : Given{"", SecondsText(s.durations[0])};
    // Parsed only when given, so that otherwise the default in Settings stays.
    if (!o.offset.empty()) ParseDouble(o.offset, &s.offset);
    s.offsetText = o.offset;
    if (!o.still.empty()) ParseDouble(o.still, &s.still);
    s.stillText = o.still;
    s.decorated = !o.border.empty() || !o.style.empty() || !o.color.empty();
    // Must come before --style is read, which replaces it: --border 6 alone gives this style with
    // a ring of 6, and --border 6 --style soft keeps only the ring.
    if (s.decorated) s.decoration.style = qv::kRingStyleHard;
    if (!o.border.empty()) tool::ParseBorder(o.border, &s.decoration.maskParam);
    if (!o.style.empty()) tool::ParseStyle(o.style, &s.decoration.style);
    if (!o.color.empty()) tool::ParseColor(o.color, &s.decoration.mergeParam);
    s.engine = o.engine == "krm" ? EngineKind::kKrm : EngineKind::kBuiltin;
    s.krm = o.krm;
    s.krmHost = o.krmHost;
    s.threads = o.threads;
    // The validator has left three words, so what is neither crop nor stretch is pad.
    s.fit = o.fit == "crop" ? Fit::kCrop : o.fit == "stretch" ? Fit::kStretch : Fit::kPad;
    s.encoder.codec = o.codec;
    s.encoder.crf = o.crf;
    s.encoder.preset = o.preset;
    // Holds the option and its text as typed, such as "--size 1280x720", and is set only if the
    // size was given.
    if (!o.size.empty()) s.encoder.sizeGiven = "--size " + o.size;
    if (!o.fps.empty()) s.encoder.rateGiven = "--fps " + o.fps;
    // -y and -n exclude each other, so the order of these tests does not matter; with neither, the
    // choice is kRefuse.
    s.encoder.overwrite = o.yes     ? tool::Overwrite::kYes
                          : o.never ? tool::Overwrite::kNever
                                    : tool::Overwrite::kRefuse;
    if (!o.size.empty()) ParseSize(o.size, &s.width, &s.height);
    // True only if a region was given and parsed; with no --region the parser is not called.
    s.haveRegion = !o.region.empty() && tool::ParseRegion(o.region, s.region);
    s.regionText = o.region;
    // --transition-only turns the sound off as --no-audio does, with no message.
    s.audio = !o.noAudio && !o.transitionOnly;
    return s;
}

}  // namespace
}  // namespace cli
