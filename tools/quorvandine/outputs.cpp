#include "tools/quorvandine/outputs.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/common/file_ops.h"
#include "tools/common/frame_pattern.h"
#include "tools/quorvandine/settings.h"

namespace cli {
namespace {

using tool::ToolError;

std::string Extension(const std::string& path) {
    const std::string base = tool::BaseOf(path);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Standard output, a FIFO (or socket) or a device: written in place.
Place PlaceOf(const std::string& path) {
    if (path == "-") return Place::kStandardOutput;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Place::kFile;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return Place::kFifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return Place::kDevice;
    return Place::kFile;
}

// .mp4, .mov, .mkv, .webm and .gif by name; anything written in place without
// one of those names is Matroska, which needs no seeking.
bool DescribeVideo(const std::string& ext, const std::string& codec, OutputDesc* s) {
    s->kind = OutputKind::kVideo;
    s->pixelFormat = AV_PIX_FMT_YUV420P;
    s->evenSize = true;
    s->videoCodec = codec == "hevc" ? "libx265" : codec == "vp9" ? "libvpx-vp9" : "libx264";
    s->audioCodec = "aac";
    if (ext == "mp4" || ext == "mov") {
        s->muxer = ext;
        s->needsSeek = true;
        if (ext == "mov" && codec == "vp9") {
            throw ToolError(s->Named() +
                            ": a .mov file does not take vp9 (--codec vp9); write .mp4, .mkv or "
                            ".webm, or give --codec h264 or hevc");
        }
    } else if (ext == "webm") {
        s->muxer = "webm";
        s->videoCodec = "libvpx-vp9";
        s->audioCodec = "libopus";
    } else if (ext == "gif") {
        s->kind = OutputKind::kGif;
        s->muxer = s->videoCodec = "gif";
        s->audioCodec.clear();
        s->pixelFormat = AV_PIX_FMT_PAL8;
        s->evenSize = false;
    } else if (ext == "mkv" || s->place != Place::kFile) {
        s->muxer = "matroska";
        s->audioCodec = "libopus";
    } else {
        return false;
    }
    return true;
}

OutputDesc Describe(const std::string& path, const std::string& option, const std::string& codec) {
    OutputDesc s;
    s.path = path;
    s.option = option;
    s.place = PlaceOf(path);
    const std::string ext = Extension(path);
    if (option == "--dump-raw") {
        s.kind = OutputKind::kRaw;
    } else if (option == "--sheet") {
        s.kind = OutputKind::kSheet;
        s.videoCodec = "png";
        s.pixelFormat = AV_PIX_FMT_RGB24;
    } else if (ext == "png" && s.place == Place::kFile &&
               tool::BaseOf(path).find('%') != std::string::npos) {
        tool::FramePattern pattern;
        if (!tool::ParseFramePattern(path, &pattern)) {
            throw ToolError(s.Named() +
                            ": a frame sequence is a .png name with one %d or %0Nd, such as "
                            "DIR/%04d.png");
        }
        s.kind = OutputKind::kPngSequence;
        s.place = Place::kFrames;
        s.videoCodec = "png";
        s.pixelFormat = AV_PIX_FMT_RGB24;
    } else if (!DescribeVideo(ext, codec, &s)) {
        throw ToolError(s.Named() +
                        ": expected .mp4, .mov, .mkv, .webm, .gif, a DIR/%04d.png sequence, - or a "
                        "FIFO or device (Matroska)");
    }
    return s;
}

// Where an output writes: standard output, an existing file (by identity), or a
// name in a folder (the folder by its real path), or a frame pattern in one.
struct Where {
    bool standardOutput = false;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string dir, name;
    bool frames = false;
    tool::FramePattern pattern;
};

std::string RealFolder(const std::string& dir) {
    char buffer[PATH_MAX];
    return realpath(dir.c_str(), buffer) != nullptr ? std::string(buffer) : dir;
}

Where WhereOf(const OutputDesc& s) {
    Where w;
    struct stat st;
    if (s.place == Place::kStandardOutput) {
        w.standardOutput = true;
        w.exists = fstat(STDOUT_FILENO, &st) == 0;
    } else if (s.place == Place::kFrames) {
        w.frames = tool::ParseFramePattern(s.path, &w.pattern);
        w.dir = RealFolder(w.pattern.dir);
        return w;
    } else {
        // By name (for files to come) and, when it is there, by identity through every
        // link, the kernel's too (/dev/stdout).
        const std::string target = tool::FinalTarget(s.path);
        w.dir = RealFolder(tool::DirOf(target));
        w.name = tool::BaseOf(target);
        w.exists = stat(s.path.c_str(), &st) == 0;
    }
    if (w.exists) {
        w.dev = st.st_dev;
        w.ino = st.st_ino;
    }
    return w;
}

// Whether two patterns can give one name: one prefix starts the other and one suffix
// ends the other, with only digits left over (f%d.png and f1%d.png both write f15.png).
bool DigitsBetween(const std::string& longer, const std::string& shorter, bool atEnd) {
    if (longer.size() < shorter.size()) return DigitsBetween(shorter, longer, atEnd);
    const size_t extra = longer.size() - shorter.size();
    if (longer.compare(atEnd ? extra : 0, shorter.size(), shorter) != 0) return false;
    for (size_t i = 0; i < extra; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(longer[atEnd ? i : shorter.size() + i]))) {
            return false;
        }
    }
    return true;
}

// Two outputs that would write one file, or one standard output: the one line.
std::string Clash(const OutputDesc& a, const Where& x, const OutputDesc& b, const Where& y) {
    if (x.standardOutput && y.standardOutput) {
        return b.Named() + ": standard output is written by " + a.Named() + " already";
    }
    if (x.exists && y.exists && x.dev == y.dev && x.ino == y.ino) {
        return b.Named() + ": the same file as " + a.Named() + "; each output needs its own";
    }
    if (x.standardOutput || y.standardOutput || x.dir != y.dir) return "";
    long number = 0;
    if (!x.frames && !y.frames && x.name == y.name) {
        return b.Named() + ": the same file as " + a.Named() + "; each output needs its own";
    }
    if (x.frames && !y.frames && x.pattern.Matches(y.name, &number)) {
        return b.Named() + ": a frame of " + a.Named() + "; give it another name";
    }
    if (!x.frames && y.frames && y.pattern.Matches(x.name, &number)) {
        return b.Named() + ": its frames include " + a.Named() + "; give it another name";
    }
    if (x.frames && y.frames && DigitsBetween(x.pattern.prefix, y.pattern.prefix, false) &&
        DigitsBetween(x.pattern.suffix, y.pattern.suffix, true)) {
        return b.Named() + ": its frames can have the names of " + a.Named() + "'s";
    }
    return "";
}

// An output that is a clip (or the list of them), through any link: named as the
// user knows the clip. The files' own checks (OutputFile, FrameSequence) stay.
void RefuseInputs(const std::vector<PlannedOutput>& outputs, const std::vector<Where>& where,
                  const Settings& s, const Inputs& inputs) {
    std::vector<std::pair<std::string, std::string>> named;  // (path, name)
    for (const ClipName& clip : inputs.clips) named.emplace_back(clip.path, clip.name);
    if (!s.clipList.empty()) named.emplace_back(ListFile(s.clipList), "--clips " + s.clipList);
    for (const auto& [path, name] : named) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (where[i].exists && where[i].dev == st.st_dev && where[i].ino == st.st_ino) {
                throw ToolError(name + ": is the output " + outputs[i].desc.Named() +
                                "; write the output elsewhere");
            }
        }
    }
}

void RefuseClashes(const std::vector<PlannedOutput>& outputs, const Settings& s,
                   const Inputs& inputs) {
    std::vector<Where> where;
    for (const PlannedOutput& out : outputs) where.push_back(WhereOf(out.desc));
    for (size_t j = 0; j < outputs.size(); ++j) {
        for (size_t i = 0; i < j; ++i) {
            const std::string clash = Clash(outputs[i].desc, where[i], outputs[j].desc, where[j]);
            if (!clash.empty()) throw ToolError(clash);
        }
    }
    RefuseInputs(outputs, where, s, inputs);
}

// The outputs together: the pipeline's format (the encoders' own where one takes
// yuv420p, so most frames go as decoded), even sizes for any 4:2:0 encoder, and
// the GIF's cap when nothing else wants more frames.
void CombineOutputs(OutputPlan* plan) {
    bool others = false, packed = false;
    for (const PlannedOutput& out : plan->outputs) {
        const OutputDesc& s = out.desc;
        if (s.kind == OutputKind::kSheet) continue;
        plan->needsPalette = plan->needsPalette || s.kind == OutputKind::kGif;
        others = others || s.kind != OutputKind::kGif;
        plan->evenSize = plan->evenSize || s.evenSize;
        if (s.pixelFormat == AV_PIX_FMT_YUV420P) plan->format = AV_PIX_FMT_YUV420P;
        packed = packed || s.kind != OutputKind::kVideo;
    }
    // The packed RGB outputs (GIF, PNG, raw) take the plug-in's own 24-bit frames:
    // alone, they are the pipeline's; beside a YUV encoder, they ride with its pictures.
    plan->bgrBeside = packed && plan->format != AV_PIX_FMT_BGR24;
    if (plan->needsPalette && !others) plan->maxRate = GifRateCap();
}

// --crf in the range of the codec the output is written with (.webm is always vp9).
void RefuseQuality(const OutputDesc& s, int crf) {
    if (s.kind != OutputKind::kVideo || s.videoCodec == "libvpx-vp9" || crf <= 51) return;
    throw ToolError("--crf " + std::to_string(crf) + ": " + s.Named() + " is " +
                    (s.videoCodec == "libx265" ? "hevc" : "h264") +
                    ", which takes 0 (lossless) to 51 (vp9 takes up to 63)");
}

}  // namespace

OutputPlan PlanOutputs(const Settings& s, const Inputs& inputs) {
    const tool::Overwrite policy = s.encoder.overwrite;
    if (s.outputs.empty() && s.sheet.empty() && s.dumpRaw.empty()) {
        throw ToolError(
            "--output: nothing to write; give -o FILE (.mp4, .mov, .mkv, .webm, .gif or "
            "DIR/%04d.png) and/or --sheet FILE.png");
    }
    OutputPlan plan;
    for (const std::string& path : s.outputs) {
        plan.outputs.push_back(
            PlannedOutput{Describe(path, "-o", s.encoder.codec), nullptr, nullptr});
        RefuseQuality(plan.outputs.back().desc, s.encoder.crf);
    }
    if (!s.dumpRaw.empty()) {
        plan.outputs.push_back(
            PlannedOutput{Describe(s.dumpRaw, "--dump-raw", ""), nullptr, nullptr});
    }
    if (!s.sheet.empty()) {
        plan.outputs.push_back(PlannedOutput{Describe(s.sheet, "--sheet", ""), nullptr, nullptr});
    }
    RefuseClashes(plan.outputs, s, inputs);
    CombineOutputs(&plan);
    for (PlannedOutput& out : plan.outputs) {
        if (out.desc.place == Place::kFrames) {
            out.frames = tool::FrameSequence::Prepare(out.desc.path, policy, inputs.files);
        } else {
            out.file =
                tool::OutputFile::Prepare(out.desc.path, policy, inputs.files, out.desc.needsSeek);
        }
    }
    return plan;
}

}  // namespace cli
