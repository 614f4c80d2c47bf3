// What the output files are built from: names taken apart, links followed,
// inputs told apart from outputs, renames that never replace, and the syncs
// that make a finished file durable. Shared by OutputFile, FrameSequence and
// the tools' plan of outputs.
#ifndef QUORVANDINE_TOOLS_COMMON_FILE_OPS_H
#define QUORVANDINE_TOOLS_COMMON_FILE_OPS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/common/overwrite.h"
#include "tools/common/tool_error.h"

namespace tool {

// Writes all of data to fd, retrying short writes so that a failure reports the
// errno of the write that really failed (EFBIG, ENOSPC, EIO ...). Throws
// ToolError("NAME: cannot write: <reason>", 1).
void WriteAll(int fd, const void* data, size_t size, const std::string& name);

// Creates path (mode 0666 less the umask), writes data and closes it, with
// WriteAll's error reporting; a failed file is removed. For frames of a sequence.
void WriteWholeFile(const std::string& path, const void* data, size_t size,
                    const std::string& name);

// "." for a bare name, "/" for a name in the root folder.
std::string DirOf(const std::string& path);
std::string BaseOf(const std::string& path);

// Follows symbolic links at the end of path until a name that is not one (which may
// not exist: a dangling link writes the file it names). A relative link is read
// against the link's own folder. Throws ToolError naming path on a loop.
std::string FinalTarget(const std::string& path);

// The folder a new file goes into must exist; throws ToolError(2) naming path.
void CheckFolder(const std::string& path, const std::string& dir);

// A file by its device and inode, and the name it was given as.
struct Identity {
    dev_t dev;
    ino_t ino;
    std::string name;
};
// The inputs that exist, by identity (a hard or symbolic link is the same file).
std::vector<Identity> IdentitiesOf(const std::vector<std::string>& inputs);
// Refuses (ToolError 2) an output that is one of the inputs, even with -y; file is
// the name in a frame sequence that is one.
void CheckNotInput(const std::string& path, const struct stat& st,
                   const std::vector<Identity>& inputs, const std::string& file = "");

// Eight letters and digits, different in every call and every process.
std::string RandomTag();

// rename that fails with EEXIST rather than replace an existing `to`. Where the file
// system has no RENAME_NOREPLACE, a hard link and the removal of `from` do the same.
int RenameNoReplace(const std::string& from, const std::string& to);

// Makes a rename in dir durable; a failure cannot undo the rename, so it is ignored.
void SyncFolder(const std::string& dir);
// The bytes of a finished file reach the disk (ToolError 1 naming name otherwise).
void SyncFile(const std::string& path, const std::string& name);
// Every file in a folder reaches the disk: one syncfs rather than an fsync a file.
void SyncFilesystem(const std::string& dir, const std::string& name);

// "PATH: exists (use -y to overwrite)" or "(not overwritten: -n)"; example names the
// file of a frame sequence that exists.
[[noreturn]] void Exists(const std::string& path, Overwrite policy, const std::string& example);

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_FILE_OPS_H
