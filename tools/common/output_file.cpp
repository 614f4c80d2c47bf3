// One output file: the checks before any work, the temporary beside its target,
// and the commit that puts it in place.
#include "tools/common/output_file.h"
#include "tools/common/overwrite.h"
#include "tools/common/tool_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/common/file_ops.h"

namespace tool {

std::unique_ptr<OutputFile> OutputFile::Prepare(const std::string& path, Overwrite policy,
                                                const std::vector<std::string>& inputs,
                                                bool needsSeek) {
    if (path.empty()) throw ToolError("--output: empty file name");
    std::unique_ptr<OutputFile> out(new OutputFile);
    out->path_ = path;
    out->policy_ = policy;
    const std::vector<Identity> ids = IdentitiesOf(inputs);
    struct stat st;
    if (path == "-") {
        if (needsSeek) {
            throw ToolError(
                "-: this container needs a seekable output, which standard output "
                "is not (write a file, or a container that streams such as .mkv)");
        }
        if (fstat(STDOUT_FILENO, &st) == 0) CheckNotInput(path, st, ids);
        out->direct_ = true;
        out->target_ = path;
        out->writePath_ = "pipe:1";
        return out;
    }
    // A FIFO or a device, also through links the kernel makes (/dev/stdout on a pipe).
    if (stat(path.c_str(), &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        CheckNotInput(path, st, ids);
        out->target_ = path;
        out->PrepareInPlace(st, needsSeek);
        return out;
    }
    out->target_ = FinalTarget(path);
    const std::string& target = out->target_;
    mode_t keepMode = 0;
    if (lstat(target.c_str(), &st) == 0) {
        CheckNotInput(path, st, ids);
        if (S_ISDIR(st.st_mode)) throw ToolError(path + ": is a directory");
        if (!S_ISREG(st.st_mode)) throw ToolError(path + ": not a regular file");
        if (policy != Overwrite::kYes) Exists(path, policy, "");
        // ffmpeg would fail to open a read-only file; so does -y here.
        if (access(target.c_str(), W_OK) != 0) {
            throw ToolError(path + ": cannot overwrite: " + ErrnoText(errno));
        }
        keepMode = st.st_mode & 0777;
    } else if (errno == ENOENT) {
        CheckFolder(path, DirOf(target));
    } else {
        throw ToolError(path + ": " + ErrnoText(errno));
    }
    out->PrepareTemporary(keepMode);
    return out;
}

// A FIFO or a device: written in place, nothing there to overwrite, never renamed over.
void OutputFile::PrepareInPlace(const struct stat& st, bool needsSeek) {
    if (access(target_.c_str(), W_OK) != 0) throw ToolError(path_ + ": " + ErrnoText(errno));
    if (needsSeek) {
        bool seekable = false;
        if (!S_ISFIFO(st.st_mode)) {  // opening a FIFO would wait for its reader
            const int fd = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) throw ToolError(path_ + ": " + ErrnoText(errno));
            seekable = lseek(fd, 0, SEEK_CUR) >= 0;
            close(fd);
        }
        if (!seekable) {
            throw ToolError(path_ + ": this container needs a seekable output, which " +
                            (S_ISFIFO(st.st_mode) ? "a FIFO" : "this device") +
                            " is not (use a container that streams such as .mkv)");
        }
    }
    direct_ = true;
    // A bare name such as "tv:1" would read as a protocol to libavformat.
    writePath_ = target_.find('/') == std::string::npos ? "./" + target_ : target_;
}

// The temporary: same folder, so that the rename is atomic.
void OutputFile::PrepareTemporary(mode_t keepMode) {
    const std::string dir = DirOf(target_);
    const std::string base = BaseOf(target_);
    RemoveLeftovers(dir, base, nullptr);
    temp_ = MakeTemporaryFile(dir, base, path_);
    writePath_ = temp_.path;
    if (keepMode != 0) fchmod(temp_.lockFd, keepMode);  // -y keeps the replaced file's mode
}

void OutputFile::Commit() {
    if (committed_) return;
    if (direct_) {
        committed_ = true;
        return;
    }
    SignalBlock block;
    SyncFile(writePath_, path_);
    const int rc = policy_ == Overwrite::kYes ? rename(writePath_.c_str(), target_.c_str())
                                              : RenameNoReplace(writePath_, target_);
    if (rc != 0) {
        if (errno == EEXIST) {
            throw ToolError(path_ + ": appeared while writing; not overwritten (use -y)", 1);
        }
        throw ToolError(path_ + ": cannot write: " + ErrnoText(errno), 1);
    }
    ForgetTemporary(&temp_);
    committed_ = true;
    SyncFolder(DirOf(target_));
}

OutputFile::~OutputFile() {
    if (committed_ || direct_) return;
    RemoveTemporary(&temp_);
}

}  // namespace tool
