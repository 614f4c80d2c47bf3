// The clips as given, checked before anything is opened or planned: on the
// command line, or one a line in a list file (--clips FILE); two or more, or
// none for the built-in ones; each a file that is there. Standard output can
// be an output; standard input is never a clip, but can be the list (--clips -).
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_INPUTS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_INPUTS_H

#include <string>
#include <vector>

namespace cli {

struct Settings;

struct ClipName {
    std::string path;  // the file: a list's lines are relative to the list's folder
    std::string name;  // for messages: the path, or "LIST:LINE: path"
};

struct Inputs {
    std::vector<ClipName> clips;
    std::vector<std::string> files;  // every file read: the clips and the list; never written
};

// Throws ToolError(2), one line naming the clip (by its line in a list file)
// or the list, for "-" on the command line, an empty name, one clip alone, a
// clip that is not there, is a folder or cannot be read, a list file that
// cannot be read, holds fewer than two clips, or names itself, or is not a list
// of names (larger than 4 MiB, a line longer than PATH_MAX, a NUL byte, not UTF-8).
// A byte-order mark before its first line is skipped.
Inputs GatherInputs(const Settings& s);

// The file a --clips list is read from: standard input's for "-".
std::string ListFile(const std::string& list);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_INPUTS_H
