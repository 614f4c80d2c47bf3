// A clip's file as the tool trusts it: a regular file (a FIFO, socket or device is
// refused before any output is made, without ever opening it), and the same file,
// unchanged, each time it is opened after it was measured.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_CLIP_FILE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_CLIP_FILE_H

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace cli {

struct ClipName;

// Which file, and its state: device and inode, size, modification time.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime = {0, 0};
};

// Refuses (ToolError 2, one line naming it) a clip that is not a regular file; only
// stat is used, so nothing blocks. Before any output is made.
void CheckClipFiles(const std::vector<ClipName>& clips);

// The clip's file, opened without blocking and held open while libavformat opens it
// by name: *state is filled the first time (measured), and checked on later opens,
// where a file that is another one or was changed is ToolError(1) naming it. A file
// that is not regular is ToolError(FailureStatus(when)). Held until this goes.
// When a clip's file is opened: measured before any work (a refusal is the
// command line's, exit status 2), or read again for the join (a failure of the
// run, status 1).
enum class OpenedFor { kMeasuring, kReading };
int FailureStatus(OpenedFor when);

class HeldClipFile {
  public:
    HeldClipFile(const std::string& path, const std::string& name, FileState* state,
                 OpenedFor when);
    // libavformat opened the same file the name gave when it was held.
    void CheckStillNamed() const;
    ~HeldClipFile();
    HeldClipFile(const HeldClipFile&) = delete;
    HeldClipFile& operator=(const HeldClipFile&) = delete;

  private:
    std::string path_, name_;
    FileState held_;
    int fd_ = -1;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_CLIP_FILE_H
