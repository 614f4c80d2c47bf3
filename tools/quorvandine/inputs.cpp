#include "tools/quorvandine/inputs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tools/common/file_ops.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/messages.h"
#include "tools/quorvandine/settings.h"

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

// A list is a text file of names: this much at most (tens of thousands of
// clips), and no line longer than a path can be.
constexpr size_t kListBytes = 4u << 20;
constexpr size_t kLineBytes = PATH_MAX;

// Whether text is UTF-8 throughout.
bool Utf8(const std::string& text) {
    for (size_t i = 0, n = 0; i < text.size(); i += n) {
        if ((n = Utf8Length(text, i)) == 0) return false;
    }
    return true;
}

// A list's lines, read a piece at a time from a file, a pipe or standard input:
// memory stays within a line and a piece whatever the list holds.
class ListLines {
  public:
    ListLines(int fd, const std::string& named) : fd_(fd), named_(named) {}
    ~ListLines() {
        if (fd_ >= 0) close(fd_);
    }
    // The next line without its end, false after the last; refuses a list that is not text.
    bool Next(std::string* line) {
        for (;;) {
            const size_t end = pending_.find('\n', scanned_);
            if (end != std::string::npos) {
                Take(end, line);
                pending_.erase(0, end + 1);
                scanned_ = 0;
                return true;
            }
            scanned_ = pending_.size();
            if (pending_.size() > kLineBytes) Refuse("is longer than a path can be");
            if (ended_) {
                if (pending_.empty()) return false;
                Take(pending_.size(), line);
                pending_.clear();
                return true;
            }
            Fill();
        }
    }
    int Number() const { return number_; }

  private:
    [[noreturn]] void Refuse(const std::string& why) const {
        throw ToolError(named_ + ": line " + std::to_string(number_ + 1) + " " + why +
                        "; a list of clips is a text file, one file name a line");
    }
    void Take(size_t length, std::string* line) {
        if (length > kLineBytes) Refuse("is longer than a path can be");
        line->assign(pending_, 0, length);
        if (number_ == 0 && line->compare(0, 3, "\xEF\xBB\xBF") == 0) line->erase(0, 3);
        if (!Utf8(*line)) Refuse("is not UTF-8 text");
        ++number_;
    }
    void Fill() {
        char piece[64 * 1024];
        ssize_t n;
        do {
            n = read(fd_, piece, sizeof piece);
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw ToolError(named_ + ": cannot read: " + tool::ErrnoText(errno));
        if (n == 0) {
            ended_ = true;
            return;
        }
        total_ += static_cast<size_t>(n);
        if (total_ > kListBytes) {
            throw ToolError(named_ + ": larger than " + std::to_string(kListBytes >> 20) +
                            " MiB; a list of clips is a text file, one file name a line");
        }
        const size_t held = pending_.size();
        pending_.append(piece, static_cast<size_t>(n));
        // A binary file is told as one at its first NUL, not at a line too long.
        const size_t nul = pending_.find('\0', held);
        if (nul != std::string::npos) {
            number_ += static_cast<int>(std::count(pending_.begin(), pending_.begin() + nul, '\n'));
            Refuse("holds a NUL byte, not text");
        }
    }

    int fd_;
    std::string named_;
    std::string pending_;
    size_t scanned_ = 0, total_ = 0;
    int number_ = 0;
    bool ended_ = false;
};

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// The folder a list's relative names start from: its own, when it is a regular
// file in a folder; the working folder for standard input and a pipe (also
// named as /dev/stdin or /proc/self/fd/N).
std::string ListFolder(const std::string& list, const struct stat& st) {
    if (list == "-" || !S_ISREG(st.st_mode)) return ".";
    if (StartsWith(list, "/dev/") || StartsWith(list, "/proc/")) {
        char real[PATH_MAX];
        if (realpath(list.c_str(), real) == nullptr || StartsWith(real, "/proc/")) return ".";
        return tool::DirOf(real);
    }
    return tool::DirOf(list);
}

// The clips a list file names (or standard input: "-"), each relative to the
// list's own folder (ListFolder).
std::vector<ClipName> ReadList(const std::string& list) {
    const std::string named = "--clips " + list;
    const bool standardInput = list == "-";
    struct stat self;
    if (!standardInput) CheckReadable(list, named, &self);
    const int fd = standardInput ? dup(0) : open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &self) != 0) {
        throw ToolError(named + ": cannot read: " + tool::ErrnoText(errno));
    }
    ListLines lines(fd, named);
    const std::string dir = ListFolder(list, self);
    const std::string shown = standardInput ? "standard input" : list;
    std::vector<ClipName> clips;
    std::string line;
    while (lines.Next(&line)) {
        const std::string entry = Entry(line);
        if (entry.empty()) continue;
        const std::string path = entry[0] == '/' || dir == "." ? entry : dir + "/" + entry;
        const std::string name = shown + ":" + std::to_string(lines.Number()) + ": " + path;
        struct stat st;
        CheckReadable(path, name, &st);
        if (st.st_dev == self.st_dev && st.st_ino == self.st_ino) {
            throw ToolError(name + ": the list itself, not a clip");
        }
        clips.push_back(ClipName{path, name});
    }
    if (clips.size() < 2) {
        throw ToolError(named + ": names " + std::to_string(clips.size()) + " clip" +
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

std::string ListFile(const std::string& list) { return list == "-" ? "/dev/stdin" : list; }

Inputs GatherInputs(const Settings& s) {
    Inputs inputs;
    inputs.clips = s.clipList.empty() ? CommandLineClips(s.clips) : ReadList(s.clipList);
    for (const ClipName& clip : inputs.clips) inputs.files.push_back(clip.path);
    if (!s.clipList.empty()) inputs.files.push_back(ListFile(s.clipList));
    return inputs;
}

}  // namespace cli
