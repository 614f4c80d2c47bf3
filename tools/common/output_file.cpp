// Placeholder until the real module lands: temporary name and rename only.
#include "tools/common/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace tool {

ToolError::ToolError(const std::string& msg, int s) : std::runtime_error(msg), status(s) {}

std::unique_ptr<OutputFile> OutputFile::Prepare(const std::string& path, Overwrite policy,
                                                const std::vector<std::string>&, bool needsSeek) {
    auto f = std::unique_ptr<OutputFile>(new OutputFile);
    f->path_ = path;
    if (path == "-") {
        if (needsSeek) throw ToolError(path + ": this container needs a seekable file");
        f->write_ = "pipe:1";
        f->direct_ = true;
        return f;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        if (needsSeek) throw ToolError(path + ": this container needs a seekable file");
        f->write_ = path;
        f->direct_ = true;
        return f;
    }
    if (stat(path.c_str(), &st) == 0 && policy != Overwrite::kYes) {
        throw ToolError(path + ": exists (give -y to overwrite it)");
    }
    f->write_ = path + ".tmp";
    return f;
}
void OutputFile::Commit() {
    if (!direct_ && std::rename(write_.c_str(), path_.c_str()) != 0) {
        throw ToolError(path_ + ": cannot rename", 1);
    }
    committed_ = true;
}
OutputFile::~OutputFile() {
    if (!committed_ && !direct_) unlink(write_.c_str());
}

std::unique_ptr<FrameSequence> FrameSequence::Prepare(const std::string& pattern, Overwrite,
                                                      const std::vector<std::string>&) {
    auto f = std::unique_ptr<FrameSequence>(new FrameSequence);
    f->pattern_ = pattern;
    return f;
}
std::string FrameSequence::FramePath(int number) const {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, pattern_.c_str(), number);
    return buffer;
}
void FrameSequence::Commit() { committed_ = true; }
FrameSequence::~FrameSequence() {}
void InstallCleanup() {}

}  // namespace tool
