/*
 * Guards against a clip's file being unsuitable or replaced between its readings. CheckClipFiles
 * first looks at the names alone; later each HeldClipFile opens one file, takes its identity from
 * the descriptor and compares it with the caller's FileState, which carries the measured state
 * from one opening to the next. CheckStillNamed then ties the name back to the held descriptor, so
 * it belongs after the other library has opened the file by that name.
 */
#include "tools/quorvandine/clip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/common/tool_error.h"
#include "tools/quorvandine/inputs.h"

namespace cli {
namespace {

using tool::ToolError;

// "a FIFO", "a socket", ... for a file that is not regular; empty for one that is.
std::string KindOf(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

[[noreturn]] void NotRegular(const std::string& name, mode_t mode, int status) {
    throw ToolError(name + ": not a regular file (" + KindOf(mode) +
                        "): a clip is read more than once, so it must be a file",
                    status);
}

// The state is taken whole from one stat result, so its fields describe the same file at the same
// moment.
FileState StateOf(const struct stat& st) {
    FileState s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    return s;
}

bool Same(const FileState& a, const FileState& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
           a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

}  // namespace

void CheckClipFiles(const std::vector<ClipName>& clips) {
    for (const ClipName& clip : clips) {
        struct stat st;
        // A name that stat cannot resolve is passed over here; opening it later reports the error.
        if (stat(clip.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            NotRegular(clip.name, st.st_mode, 2);
        }
    }
}

int FailureStatus(OpenedFor when) { return when == OpenedFor::kMeasuring ? 2 : 1; }

HeldClipFile::HeldClipFile(const std::string& path, const std::string& name, FileState* state,
                           OpenedFor when)
    : path_(path), name_(name) {
    const int status = FailureStatus(when);
    // O_NONBLOCK: a FIFO put in the file's place does not hold the run up.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw ToolError(name + ": cannot open: " + tool::ErrnoText(errno), status);
    struct stat st;
    // fstat asks about the opened file itself, so renaming something over the path cannot change
    // the answer.
    if (fstat(fd_, &st) != 0) {
        // close may overwrite errno, so it is saved first for the message.
        const int err = errno;
        close(fd_);
        throw ToolError(name + ": " + tool::ErrnoText(err), status);
    }
    if (!S_ISREG(st.st_mode)) {
        // A constructor that throws gets no destructor call, so each failure after the open closes
        // the descriptor by hand.
        close(fd_);
        NotRegular(name, st.st_mode, status);
    }
    held_ = StateOf(st);
    // A size of -1, the default in FileState, means not measured yet; an empty file has size 0 and
    // is still compared.
    if (state->size < 0) {
        *state = held_;
    } else if (!Same(*state, held_)) {
        close(fd_);
        throw ToolError(name + ": changed since it was measured (" +
                            (state->dev != held_.dev || state->ino != held_.ino
                                 ? std::string("another file now has its name")
                                 : "its size or modification time is not the same") +
                            ")",
                        1);
    }
}

void HeldClipFile::CheckStillNamed() const {
    struct stat st;
    // Only device and inode are compared: the question is whether the name leads to the held file,
    // not whether its contents changed.
    if (stat(path_.c_str(), &st) != 0 || st.st_dev != held_.dev || st.st_ino != held_.ino) {
        throw ToolError(name_ + ": changed while it was opened", 1);
    }
}

HeldClipFile::~HeldClipFile() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace cli
