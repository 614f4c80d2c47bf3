// The command line: every option declared once, with the CLI11 validator that
// checks its value, its range and what it excludes; then the values the rest of
// the tool works with. Nothing here touches the process (threads, environment):
// Run() applies what needs applying.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_OPTIONS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/quorvandine/pipeline.h"
#include "tools/quorvandine/sinks.h"

namespace cli {

enum class EngineKind { kBuiltin, kKrm };

// The command line as given, each value already checked by its validator. Clips
// and options come in any order; -o takes exactly one name and may repeat; "--"
// ends the options.
struct Options {
    std::vector<std::string> clips;
    std::string clipList;  // --clips FILE
    std::vector<std::string> outputs;
    std::string sheet, dumpRaw;
    bool transitionOnly = false;
    std::string offset, duration, frames;  // as typed: messages about timing quote them
    std::string still;                     // --still S
    std::string direction = "grow";
    std::string easing = "linear";
    std::string fps, size, fit = "pad", region;
    std::string border, color, style;
    std::string engine = "builtin", krm, krmHost;
    int threads = 0;  // 0: QUORVANDINE_THREADS, else the plug-in's own limit
    std::string codec = "h264", preset = "veryfast";
    int crf = 18;
    bool noAudio = false, yes = false, never = false, quiet = false, verbose = false;
};

// Declares every option on app, writing into *o.
void AddOptions(CLI::App* app, Options* o);

// Parses the command line into *o. Returns -1 when the run goes on, else the exit
// status (0 after --help, 2 for a bad command line, its one line printed).
int ParseCommandLine(int argc, char** argv, Options* o);

// The checked request in values: everything that does not need the clips.
struct Settings {
    Job job;
    EngineKind engine = EngineKind::kBuiltin;
    bool haveFps = false;
    double offset = -1.0;  // seconds; negative: A's length minus the transition
    // The transitions' lengths: one for every cut, or one each; seconds when
    // frames is empty.
    std::vector<double> durations;
    std::vector<int> frames;
    // The direction of every cut, or one each; alternate: grow, shrink, grow, ...
    bool alternate = false;
    double still = 3.0;         // seconds a still image lasts
    int width = 0, height = 0;  // --size
    bool haveRegion = false;
    int32_t region[4] = {0, 0, 0, 0};  // --region X,Y,W,H
    EncoderSettings encoder;
};

// The values of the options (the checks are the validators'; this only converts).
Settings SettingsOf(const Options& o);

// --direction: "grow,shrink", "grow shrink" and "grow then shrink" are one
// sequence, "both" is grow then shrink; false for anything else.
bool ParseDirections(const std::string& text, std::vector<uint32_t>* directions);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_OPTIONS_H
