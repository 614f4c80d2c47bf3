#include "tools/quorvandine/inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/common/output_file.h"

namespace cli {

using tool::ToolError;

void CheckInputs(const std::vector<std::string>& clips) {
    if (clips.size() > 2) throw ToolError(clips[2] + ": give two clips (A and B), not more");
    if (clips.size() == 1) {
        throw ToolError(clips[0] + ": give two clips (A and B), or none for the built-in ones");
    }
    for (const std::string& c : clips) {
        if (c.empty()) throw ToolError("clip '': empty file name");
        if (c == "-") {
            throw ToolError(
                "-: a clip is read from a file, not from standard input (a file named - is "
                "./-)");
        }
        struct stat st;
        if (stat(c.c_str(), &st) != 0) {
            throw ToolError(c + ": " + (errno == ENOENT ? "no such file" : tool::ErrnoText(errno)));
        }
        if (S_ISDIR(st.st_mode)) throw ToolError(c + ": a folder, not a clip");
        if (access(c.c_str(), R_OK) != 0) throw ToolError(c + ": " + tool::ErrnoText(errno));
    }
}

std::string FileUrl(const std::string& clip) {
    const size_t colon = clip.find(':');
    if (colon == std::string::npos || clip.find('/') < colon) return clip;
    return "./" + clip;
}

}  // namespace cli
