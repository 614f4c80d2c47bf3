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
#include <string>
#include <vector>

#include "tools/common/overwrite.h"
#include "tools/common/temporaries.h"
#include "tools/common/tool_error.h"

namespace tool {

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

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_OUTPUT_FILE_H
