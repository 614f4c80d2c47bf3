#include "tools/quorvandine/inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "tools/common/file_ops.h"
#include "tools/common/output_file.h"
#include "tools/quorvandine/options.h"

namespace cli {
namespace {

using tool::ToolError;

// A file that is there and can be read; `name` starts the refusal.
void CheckReadable(const std::string& path, const std::string& name, struct stat* st) {
    if (stat(path.c_str(), st) != 0) {
        throw ToolError(name + ": " + (errno == ENOENT ? "no such file" : tool::ErrnoText(errno)));
    }
    if (S_ISDIR(st->st_mode)) throw ToolError(name + ": a folder, not a clip");
    if (access(path.c_str(), R_OK) != 0) throw ToolError(name + ": " + tool::ErrnoText(errno));
}

// A line of a list without its comment and the blanks around it: "#" starts
// a comment at the start of a line or after a blank, so "take#2.mp4" is a name.
std::string Entry(const std::string& line) {
    std::string text = line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
            text.erase(i);
            break;
        }
    }
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The clips a list file names, each relative to the list's own folder.
std::vector<ClipName> ReadList(const std::string& list) {
    struct stat self;
    CheckReadable(list, "--clips " + list, &self);
    std::ifstream in(list);
    if (!in) throw ToolError("--clips " + list + ": cannot read: " + tool::ErrnoText(errno));
    const std::string dir = tool::DirOf(list);
    std::vector<ClipName> clips;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string entry = Entry(line);
        if (entry.empty()) continue;
        const std::string path = entry[0] == '/' || dir == "." ? entry : dir + "/" + entry;
        const std::string name = list + ":" + std::to_string(number) + ": " + path;
        struct stat st;
        CheckReadable(path, name, &st);
        if (st.st_dev == self.st_dev && st.st_ino == self.st_ino) {
            throw ToolError(name + ": the list itself, not a clip");
        }
        clips.push_back(ClipName{path, name});
    }
    if (in.bad()) throw ToolError("--clips " + list + ": cannot read: " + tool::ErrnoText(errno));
    if (clips.size() < 2) {
        throw ToolError("--clips " + list + ": names " + std::to_string(clips.size()) + " clip" +
                        (clips.size() == 1 ? "" : "s") + "; a join needs two or more");
    }
    return clips;
}

std::vector<ClipName> CommandLineClips(const std::vector<std::string>& given) {
    if (given.size() == 1) {
        throw ToolError(given[0] + ": give two clips or more, or none for the built-in ones");
    }
    std::vector<ClipName> clips;
    for (const std::string& c : given) {
        if (c.empty()) throw ToolError("clip '': empty file name");
        if (c == "-") {
            throw ToolError(
                "-: a clip is read from a file, not from standard input (a file named - is "
                "./-)");
        }
        struct stat st;
        CheckReadable(c, c, &st);
        clips.push_back(ClipName{c, c});
    }
    return clips;
}

}  // namespace

Inputs GatherInputs(const Options& o) {
    Inputs inputs;
    inputs.clips = o.clipList.empty() ? CommandLineClips(o.clips) : ReadList(o.clipList);
    for (const ClipName& clip : inputs.clips) inputs.files.push_back(clip.path);
    if (!o.clipList.empty()) inputs.files.push_back(o.clipList);
    return inputs;
}

}  // namespace cli
