// A frame sequence: the checks before any work, the temporary folder the frames
// are written in, and the journaled commit that moves them all into place or none.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tools/common/file_ops.h"
#include "tools/common/frame_sequence.h"
#include "tools/common/overwrite.h"
#include "tools/common/tool_error.h"

namespace tool {

namespace {

// Every name a commit changes: an earlier file moved aside into .old, a new frame
// moved in. A failure puts them all back before it is reported.
class Journal {
  public:
    Journal(const std::string& dir, const std::string& tempDir, const std::string& pattern)
        : dir_(dir), temp_(tempDir), old_(tempDir + "/.old") {
        if (mkdir(old_.c_str(), 0700) != 0 && errno != EEXIST) {
            throw ToolError(pattern + ": cannot write in " + tempDir + ": " + ErrnoText(errno), 1);
        }
    }
    // The file of this name in the folder goes aside (it must not be a folder).
    void Aside(const std::string& name) {
        const std::string file = dir_ + "/" + name;
        struct stat st;
        if (lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(file, EISDIR);
        steps_.push_back(Step{name});
        if (rename(file.c_str(), (old_ + "/" + name).c_str()) != 0) Fail(file, errno);
        steps_.back().movedOld = true;
    }
    // The new frame of this name goes in, never over a file (one that appeared).
    void In(const std::string& name) {
        const std::string file = dir_ + "/" + name;
        if (steps_.empty() || steps_.back().name != name) steps_.push_back(Step{name});
        if (RenameNoReplace(temp_ + "/" + name, file) != 0) Fail(file, errno);
        steps_.back().movedNew = true;
    }
    [[noreturn]] void Fail(const std::string& file, int err) {
        for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
            const std::string final = dir_ + "/" + step->name;
            if (step->movedNew) rename(final.c_str(), (temp_ + "/" + step->name).c_str());
            if (step->movedOld) rename((old_ + "/" + step->name).c_str(), final.c_str());
        }
        if (err == EEXIST) {
            throw ToolError(file + ": appeared while writing; not overwritten (use -y)", 1);
        }
        throw ToolError(file + ": cannot write: " + ErrnoText(err), 1);
    }
    // Everything is in place: what was set aside goes.
    void Done() {
        for (const Step& step : steps_) {
            if (step.movedOld) unlink((old_ + "/" + step.name).c_str());
        }
        rmdir(old_.c_str());
    }

  private:
    struct Step {
        std::string name;
        bool movedOld = false, movedNew = false;
    };
    std::string dir_, temp_, old_;
    std::vector<Step> steps_;
};

}  // namespace

std::unique_ptr<FrameSequence> FrameSequence::Prepare(const std::string& pattern, Overwrite policy,
                                                      const std::vector<std::string>& inputs) {
    std::unique_ptr<FrameSequence> seq(new FrameSequence);
    seq->pattern_ = pattern;
    seq->policy_ = policy;
    if (!ParseFramePattern(pattern, &seq->names_)) {
        throw ToolError(pattern +
                        ": a frame sequence needs exactly one %d or %0Nd in the file "
                        "name and no other % (e.g. frames/%04d.png)");
    }
    const FramePattern& n = seq->names_;
    CheckFolder(pattern, n.dir);
    seq->CheckExisting(inputs);
    const std::string base = BaseOf(pattern);
    auto isFrame = [n](const std::string& name) {
        long number = 0;
        return n.Matches(name, &number);
    };
    RemoveLeftovers(n.dir, base, isFrame);
    seq->temp_ = MakeTemporaryFolder(n.dir, base, pattern, n.prefix, n.suffix, n.digits);
    return seq;
}

// Frames of the pattern that exist: none may be an input or a folder, and without -y
// there may be none at all.
void FrameSequence::CheckExisting(const std::vector<std::string>& inputs) const {
    const std::vector<Identity> ids = IdentitiesOf(inputs);
    std::string example;
    for (const std::string& name : ExistingNames()) {
        struct stat st;
        const std::string file = names_.dir + "/" + name;
        if (stat(file.c_str(), &st) != 0) continue;
        CheckNotInput(pattern_, st, ids, file);
        if (S_ISDIR(st.st_mode)) throw ToolError(pattern_ + ": " + file + " is a directory");
        if (example.empty()) example = file;
    }
    if (!example.empty() && policy_ != Overwrite::kYes) Exists(pattern_, policy_, example);
}

std::vector<std::string> FrameSequence::ExistingNames() const {
    std::vector<std::string> names;
    DIR* d = opendir(names_.dir.c_str());
    if (d == nullptr) throw ToolError(pattern_ + ": " + names_.dir + ": " + ErrnoText(errno));
    while (const dirent* entry = readdir(d)) {
        long number = 0;
        if (names_.Matches(entry->d_name, &number)) names.push_back(entry->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string FrameSequence::FramePath(int number) const {
    if (number < 1) throw std::invalid_argument("frames are numbered from 1");
    if (number > highest_) {
        highest_ = number;
        PublishFrame(temp_.slot, number);  // before the file exists
    }
    return temp_.path + "/" + names_.Name(number);
}

std::string FrameSequence::FinalPath(int number) const {
    return names_.dir + "/" + names_.Name(number);
}

void FrameSequence::Commit() {
    if (committed_) return;
    SignalBlock block;
    const int count = highest_;
    for (int n = 1; n <= count; ++n) {
        struct stat st;
        if (lstat(FramePath(n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            throw ToolError(FinalPath(n) + ": frame " + std::to_string(n) + " was not written", 1);
        }
    }
    Journal journal(names_.dir, temp_.path, pattern_);
    SyncFilesystem(temp_.path, pattern_);
    const bool replace = policy_ == Overwrite::kYes;
    for (int n = 1; n <= count; ++n) {
        const std::string name = names_.Name(n);
        const std::string file = names_.dir + "/" + name;
        struct stat st;
        if (lstat(file.c_str(), &st) == 0) {
            if (!replace && !S_ISDIR(st.st_mode)) journal.Fail(file, EEXIST);
            journal.Aside(name);
        }
        journal.In(name);
    }
    journal.Done();
    rmdir(temp_.path.c_str());
    ForgetTemporary(&temp_);
    committed_ = true;
    SyncFolder(names_.dir);
    NoteBeyond(count);
}

// Files of the pattern numbered past this run's last frame are the user's (an
// earlier, longer run's frames, or files that merely look like frames): they stay,
// and one line says so, since a reader of the folder would take them as frames.
void FrameSequence::NoteBeyond(int count) const {
    size_t beyond = 0;
    for (const std::string& name : ExistingNames()) {
        long number = 0;
        if (names_.Matches(name, &number) && number > count) ++beyond;
    }
    if (beyond == 0) return;
    std::fprintf(stderr, "quorvandine: %s: %zu file%s of this pattern past frame %d left as %s\n",
                 pattern_.c_str(), beyond, beyond == 1 ? "" : "s", count,
                 beyond == 1 ? "it was" : "they were");
}

FrameSequence::~FrameSequence() {
    if (committed_) return;
    RemoveTemporary(&temp_);
}

}  // namespace tool
