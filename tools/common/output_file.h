// Output files that are safe the way ffmpeg users expect: an existing output is
// refused unless -y, -n never overwrites, an input is never written over (not even
// through a hard or symbolic link), a symbolic link is written through to its target,
// a FIFO or device is written in place, and a regular output is written under a
// temporary name beside its target and renamed into place only when complete, so an
// error or a signal leaves nothing behind.
//
// Everything that can be refused is decided by Prepare(), before any work: those
// failures are ToolError with status 2 and a message that names the path. Failures
// once work has started (a full disk, a folder where a frame must go) are status 1.
#ifndef QUORVANDINE_TOOLS_COMMON_OUTPUT_FILE_H
#define QUORVANDINE_TOOLS_COMMON_OUTPUT_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/frame_pattern.h"
#include "tools/common/temporaries.h"

namespace tool {

// A failure to report in one line: status 2 for a bad request (refused before any
// work), 1 otherwise.
struct ToolError : std::runtime_error {
    ToolError(const std::string& msg, int status = 2);
    int status;
};

// What to do with an output that exists: no flag, -y, -n.
enum class Overwrite { kRefuse, kYes, kNever };

// strerror(err) as a std::string, safe to call from any thread.
std::string ErrnoText(int err);

// Writes all of data to fd, retrying short writes so that a failure reports the
// errno of the write that really failed (EFBIG, ENOSPC, EIO ...). Throws
// ToolError("NAME: cannot write: <reason>", 1).
void WriteAll(int fd, const void* data, size_t size, const std::string& name);

// Creates path (mode 0666 less the umask), writes data and closes it, with
// WriteAll's error reporting; a failed file is removed. For frames of a sequence.
void WriteWholeFile(const std::string& path, const void* data, size_t size,
                    const std::string& name);

// One output file.
class OutputFile {
  public:
    // Decides everything before any work and throws ToolError(..., 2) naming the
    // path for: an existing output without -y (or with -n), an output that is one
    // of `inputs` (the same file through hard or symbolic links too; even with -y),
    // a directory, a missing folder, a FIFO, "-" or an unseekable device when
    // `needsSeek` (e.g. MP4). A symlink is written through to its target. A FIFO,
    // a device or "-" overwrites nothing and needs no -y. Temporaries that killed
    // runs left for the same output are removed.
    static std::unique_ptr<OutputFile> Prepare(const std::string& path, Overwrite policy,
                                               const std::vector<std::string>& inputs,
                                               bool needsSeek);
    // Hand this to avio_open/fopen: a temporary beside the target (same folder), the
    // FIFO/device itself, or "pipe:1" for "-".
    const std::string& WritePath() const { return writePath_; }
    // The path the user gave, for messages.
    const std::string& Path() const { return path_; }
    // The file that ends up holding the output (a symlink's final target).
    // FIFO, device, "-": written in place, nothing renamed.
    bool IsDirect() const { return direct_; }
    // Flushes the temporary to disk and renames it into place (a no-op when direct).
    // Without -y it never replaces a file that appeared meanwhile. Throws
    // ToolError(..., 1); the temporary is then still removed by the destructor.
    void Commit();
    // Not committed: the temporary is removed.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

  private:
    OutputFile() = default;
    void PrepareInPlace(const struct stat& st, bool needsSeek);
    void PrepareTemporary(mode_t keepMode);
    std::string path_, target_, writePath_;
    Overwrite policy_ = Overwrite::kRefuse;
    bool direct_ = false;
    bool committed_ = false;
    Temporary temp_;
};

// A frame sequence such as out/%04d.png (frame_pattern.h), numbered from 1. Prepare
// refuses (status 2) when any file of the pattern exists without -y (or with -n),
// when one of them is an input or a directory, or when the folder is missing. Frames
// are written into a temporary folder beside the target; Commit() moves them into
// place, with -y over exactly the frames of the same names, and removes nothing else
// whatever its name (as ffmpeg): files of the pattern past the last frame stay, and
// one line on stderr says how many. Commit either completes or puts everything back
// as it was, and without -y never goes over a frame that appeared while the run
// worked.
class FrameSequence {
  public:
    static std::unique_ptr<FrameSequence> Prepare(const std::string& pattern, Overwrite policy,
                                                  const std::vector<std::string>& inputs);
    // Where frame `number` (1-based) is written now (inside the temporary folder).
    std::string FramePath(int number) const;
    // The name frame `number` gets once committed.
    std::string FinalPath(int number) const;
    // Moves frames 1..N into place, N the highest number FramePath was asked for;
    // each must have been written. Throws ToolError(..., 1) with nothing changed.
    void Commit();
    ~FrameSequence();

    FrameSequence(const FrameSequence&) = delete;
    FrameSequence& operator=(const FrameSequence&) = delete;

  private:
    FrameSequence() = default;
    std::vector<std::string> ExistingNames() const;
    void CheckExisting(const std::vector<std::string>& inputs) const;
    void NoteBeyond(int count) const;
    std::string pattern_;
    FramePattern names_;
    Overwrite policy_ = Overwrite::kRefuse;
    mutable int highest_ = 0;
    bool committed_ = false;
    Temporary temp_;
};

// Removes every uncommitted temporary on the signals that end a process (see
// temporaries.h), then dies of the signal; a signal during a Commit waits for it to
// finish. Also ignores SIGXFSZ, so a file size limit is a reported write error.
// Installed once by main.
void InstallCleanup();

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_OUTPUT_FILE_H
