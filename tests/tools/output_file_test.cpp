// The tools' output files: the safety table (what is refused before any work, what
// is written where, and which bytes stay untouched), and failures after work has
// started (a full disk, a file size limit, a folder where a frame must go, a signal).
#include "tools/common/output_file.h"
#include "tools/common/file_ops.h"
#include "tools/common/frame_sequence.h"
#include "tools/common/overwrite.h"
#include "tools/common/temporaries.h"
#include "tools/common/tool_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// File systems without RENAME_NOREPLACE (older NFS, some FUSE ones) fail renameat2 with
// EINVAL, and a commit takes the hard-link way instead. This definition stands in for the
// C library's in this test program, and fails that way while g_noRenameNoreplace is set.
std::atomic<bool> g_noRenameNoreplace{false};

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept {
    if (g_noRenameNoreplace.load()) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace {

using tool::FrameSequence;
using tool::OutputFile;
using tool::Overwrite;
using tool::ToolError;

std::string MakeTempDir() {
    const char* base = std::getenv("QV_TEST_TMP");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/output_file-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return pattern;
}

void Put(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// The bytes of a file, or "<absent>".
std::string Get(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<absent>";
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

// Every name in a folder and its subfolders, hidden ones too.
std::set<std::string> Listing(const std::string& dir, const std::string& under = "") {
    std::set<std::string> names;
    DIR* d = opendir((dir + under).c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        names.insert(under + "/" + name);
        struct stat st;
        if (lstat((dir + under + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string& inner : Listing(dir, under + "/" + name)) names.insert(inner);
        }
    }
    closedir(d);
    return names;
}

void RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : Listing(path)) {
            if (name.find('/', 1) == std::string::npos) RemoveTree(path + name);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

mode_t TypeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::string Real(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? buffer : "";
}

std::string DirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

const char kNew[] = "the new output";

// What a case builds in its folder, and what must hold afterwards.
struct Scene {
    std::string out;                           // the output (a file or a frame pattern)
    std::vector<std::string> inputs;           // clips handed to Prepare
    std::map<std::string, std::string> after;  // path -> bytes afterwards ("<absent>": none)
    std::map<std::string, mode_t> types;       // path -> file type afterwards (S_IFLNK ...)
    std::string writeDir;                      // the folder the temporary must be in
    std::function<void()> finish;              // e.g. ends a FIFO's reader; checks what it got
};

struct Case {
    const char* what;
    Overwrite policy;
    bool needsSeek;
    int frames;          // 0: one file; else a frame sequence of this many frames
    int status;          // 0: written; 2: refused by Prepare
    const char* needle;  // in the one-line message
    std::function<Scene(const std::string& dir)> setup;
};

Scene Existing(const std::string& dir) {
    Put(dir + "/a.mkv", "clip A");
    Put(dir + "/out.mkv", "an earlier output");
    return Scene{dir + "/out.mkv", {dir + "/a.mkv"}, {{dir + "/a.mkv", "clip A"}}, {}, dir, {}};
}

// An earlier run of five frames; the new run writes three (or refuses).
Scene EarlierFrames(const std::string& dir) {
    Scene s;
    s.out = dir + "/f%03d.png";
    s.writeDir = dir;
    for (int i = 1; i <= 5; ++i) {
        Put(dir + "/f00" + std::to_string(i) + ".png", "old frame " + std::to_string(i));
    }
    Put(dir + "/f1.png", "not of the pattern");
    s.after[dir + "/f1.png"] = "not of the pattern";
    return s;
}

Scene EarlierFramesKept(const std::string& dir) {
    Scene s = EarlierFrames(dir);
    for (int i = 1; i <= 5; ++i) {
        s.after[dir + "/f00" + std::to_string(i) + ".png"] = "old frame " + std::to_string(i);
    }
    return s;
}

const Case kCases[] = {
    {"a new file", Overwrite::kRefuse, true, 0, 0, "",
     [](const std::string& dir) {
         Put(dir + "/a.mkv", "clip A");
         return Scene{dir + "/out.mp4",
                      {dir + "/a.mkv"},
                      {{dir + "/out.mp4", kNew}, {dir + "/a.mkv", "clip A"}},
                      {},
                      dir,
                      {}};
     }},
    {"an existing file without -y", Overwrite::kRefuse, false, 0, 2, "out.mkv: exists (use -y",
     [](const std::string& dir) {
         Scene s = Existing(dir);
         s.after[s.out] = "an earlier output";
         return s;
     }},
    {"an existing file with -n", Overwrite::kNever, false, 0, 2,
     "out.mkv: exists (not overwritten: -n)",
     [](const std::string& dir) {
         Scene s = Existing(dir);
         s.after[s.out] = "an earlier output";
         return s;
     }},
    {"an existing file with -y", Overwrite::kYes, false, 0, 0, "",
     [](const std::string& dir) {
         Scene s = Existing(dir);
         s.after[s.out] = kNew;
         return s;
     }},
    {"the input itself, with -y", Overwrite::kYes, true, 0, 2, "is the input",
     [](const std::string& dir) {
         Put(dir + "/a.mp4", "clip A");
         Put(dir + "/b.mp4", "clip B");
         return Scene{dir + "/b.mp4",
                      {dir + "/a.mp4", dir + "/b.mp4"},
                      {{dir + "/a.mp4", "clip A"}, {dir + "/b.mp4", "clip B"}},
                      {},
                      dir,
                      {}};
     }},
    {"the input through ./ and .., with -y", Overwrite::kYes, true, 0, 2, "is the input",
     [](const std::string& dir) {
         mkdir((dir + "/sub").c_str(), 0755);
         Put(dir + "/a.mp4", "clip A");
         return Scene{
             dir + "/sub/.././a.mp4", {dir + "/a.mp4"}, {{dir + "/a.mp4", "clip A"}}, {}, dir, {}};
     }},
    {"a hard link to the input, with -y", Overwrite::kYes, false, 0, 2, "is the input",
     [](const std::string& dir) {
         Put(dir + "/a.mkv", "clip A");
         link((dir + "/a.mkv").c_str(), (dir + "/hard.mkv").c_str());
         return Scene{dir + "/hard.mkv",
                      {dir + "/a.mkv"},
                      {{dir + "/a.mkv", "clip A"}, {dir + "/hard.mkv", "clip A"}},
                      {{dir + "/hard.mkv", S_IFREG}},
                      dir,
                      {}};
     }},
    {"a symlink to the input, with -y", Overwrite::kYes, false, 0, 2, "is the input",
     [](const std::string& dir) {
         Put(dir + "/a.mkv", "clip A");
         symlink("a.mkv", (dir + "/link.mkv").c_str());
         return Scene{dir + "/link.mkv",
                      {dir + "/a.mkv"},
                      {{dir + "/a.mkv", "clip A"}},
                      {{dir + "/link.mkv", S_IFLNK}},
                      dir,
                      {}};
     }},
    {"an input that is a symlink to the output, with -y", Overwrite::kYes, false, 0, 2,
     "is the input",
     [](const std::string& dir) {
         Put(dir + "/a.mkv", "clip A");
         symlink("a.mkv", (dir + "/link.mkv").c_str());
         return Scene{dir + "/a.mkv",
                      {dir + "/link.mkv"},
                      {{dir + "/a.mkv", "clip A"}},
                      {{dir + "/link.mkv", S_IFLNK}},
                      dir,
                      {}};
     }},
    // The link is relative to its own folder, not to the working directory; the
    // temporary goes beside the target, and the target is replaced, never the link.
    {"a symlink to another file, with -y: written through", Overwrite::kYes, false, 0, 0, "",
     [](const std::string& dir) {
         mkdir((dir + "/links").c_str(), 0755);
         mkdir((dir + "/real").c_str(), 0755);
         Put(dir + "/real/out.mkv", "an earlier output");
         symlink("../real/out.mkv", (dir + "/links/out.mkv").c_str());
         return Scene{dir + "/links/out.mkv",
                      {},
                      {{dir + "/real/out.mkv", kNew}},
                      {{dir + "/links/out.mkv", S_IFLNK}, {dir + "/real/out.mkv", S_IFREG}},
                      dir + "/real",
                      {}};
     }},
    {"a symlink to a symlink to another file, with -y", Overwrite::kYes, false, 0, 0, "",
     [](const std::string& dir) {
         Put(dir + "/target.mkv", "an earlier output");
         symlink("target.mkv", (dir + "/second.mkv").c_str());
         symlink(dir.c_str(), (dir + "/here").c_str());
         symlink("here/second.mkv", (dir + "/first.mkv").c_str());
         return Scene{dir + "/first.mkv",
                      {},
                      {{dir + "/target.mkv", kNew}},
                      {{dir + "/first.mkv", S_IFLNK}, {dir + "/second.mkv", S_IFLNK}},
                      dir,
                      {}};
     }},
    {"a symlink to another file, without -y", Overwrite::kRefuse, false, 0, 2, "link.mkv: exists",
     [](const std::string& dir) {
         Put(dir + "/target.mkv", "an earlier output");
         symlink("target.mkv", (dir + "/link.mkv").c_str());
         return Scene{dir + "/link.mkv",
                      {},
                      {{dir + "/target.mkv", "an earlier output"}},
                      {{dir + "/link.mkv", S_IFLNK}},
                      dir,
                      {}};
     }},
    {"a dangling symlink: the file it names is written", Overwrite::kRefuse, false, 0, 0, "",
     [](const std::string& dir) {
         mkdir((dir + "/real").c_str(), 0755);
         symlink("real/new.mkv", (dir + "/link.mkv").c_str());
         return Scene{dir + "/link.mkv",
                      {},
                      {{dir + "/real/new.mkv", kNew}},
                      {{dir + "/link.mkv", S_IFLNK}, {dir + "/real/new.mkv", S_IFREG}},
                      dir + "/real",
                      {}};
     }},
    {"a dangling symlink into a missing folder", Overwrite::kYes, false, 0, 2, "no such folder",
     [](const std::string& dir) {
         symlink("gone/new.mkv", (dir + "/link.mkv").c_str());
         return Scene{dir + "/link.mkv", {}, {}, {{dir + "/link.mkv", S_IFLNK}}, dir, {}};
     }},
    {"a missing folder", Overwrite::kYes, false, 0, 2, "no such folder",
     [](const std::string& dir) {
         return Scene{dir + "/gone/out.mkv", {}, {{dir + "/gone", "<absent>"}}, {}, dir, {}};
     }},
    {"a directory, with -y", Overwrite::kYes, false, 0, 2, "is a directory",
     [](const std::string& dir) {
         mkdir((dir + "/out.mkv").c_str(), 0755);
         return Scene{dir + "/out.mkv", {}, {}, {{dir + "/out.mkv", S_IFDIR}}, dir, {}};
     }},
    {"an empty name", Overwrite::kYes, false, 0, 2, "empty",
     [](const std::string& dir) { return Scene{"", {}, {}, {}, dir, {}}; }},
    // A FIFO is written in place (no -y needed: nothing is overwritten); its reader gets
    // the bytes and it is still a FIFO afterwards.
    {"a FIFO with a reader", Overwrite::kRefuse, false, 0, 0, "",
     [](const std::string& dir) {
         const std::string fifo = dir + "/pipe.mkv";
         mkfifo(fifo.c_str(), 0600);
         auto got = std::make_shared<std::string>();
         auto done = std::make_shared<std::atomic<bool>>(false);
         auto reader = std::make_shared<std::thread>([fifo, got, done] {
             *got = Get(fifo);
             done->store(true);
         });
         Scene s{fifo, {}, {}, {{fifo, S_IFIFO}}, "", {}};
         s.finish = [fifo, got, done, reader] {
             // Ends a reader still waiting (the case failed before opening the FIFO):
             // a writer that opens and closes gives it end-of-file, once it has opened.
             while (!done->load()) {
                 const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                 if (fd >= 0) close(fd);
                 usleep(1000);
             }
             reader->join();
             EXPECT_EQ(*got, kNew) << "what the FIFO's reader got";
         };
         return s;
     }},
    {"a FIFO for a container that seeks", Overwrite::kYes, true, 0, 2, "seekable",
     [](const std::string& dir) {
         mkfifo((dir + "/pipe.mp4").c_str(), 0600);
         return Scene{dir + "/pipe.mp4", {}, {}, {{dir + "/pipe.mp4", S_IFIFO}}, "", {}};
     }},
    {"a symlink to /dev/null (a seekable device)", Overwrite::kRefuse, true, 0, 0, "",
     [](const std::string& dir) {
         symlink("/dev/null", (dir + "/null.mp4").c_str());
         return Scene{dir + "/null.mp4",
                      {},
                      {},
                      {{dir + "/null.mp4", S_IFLNK}, {"/dev/null", S_IFCHR}},
                      "",
                      {}};
     }},
    {"standard output for a container that seeks", Overwrite::kYes, true, 0, 2,
     "-: ", [](const std::string& dir) { return Scene{"-", {}, {}, {}, dir, {}}; }},
    // Frame sequences: an earlier run of five frames, a new one of three.
    {"frames over an earlier longer run, with -y: its frames 4 and 5 kept", Overwrite::kYes, false,
     3, 0, "",
     [](const std::string& dir) {
         Scene s = EarlierFrames(dir);
         for (int i = 1; i <= 3; ++i) {
             s.after[dir + "/f00" + std::to_string(i) + ".png"] = "new frame " + std::to_string(i);
         }
         s.after[dir + "/f004.png"] = "old frame 4";
         s.after[dir + "/f005.png"] = "old frame 5";
         return s;
     }},
    {"frames over an earlier run, without -y", Overwrite::kRefuse, false, 3, 2,
     "f%03d.png: ", EarlierFramesKept},
    {"frames over an earlier run, with -n", Overwrite::kNever, false, 3, 2, "-n",
     EarlierFramesKept},
    {"frames where one is an input, with -y", Overwrite::kYes, false, 3, 2, "is the input",
     [](const std::string& dir) {
         Scene s = EarlierFramesKept(dir);
         s.inputs = {dir + "/f004.png"};
         return s;
     }},
    {"frames where a folder has a frame's name, with -y", Overwrite::kYes, false, 3, 2,
     "is a directory",
     [](const std::string& dir) {
         Scene s = EarlierFramesKept(dir);
         mkdir((dir + "/f007.png").c_str(), 0755);
         s.types[dir + "/f007.png"] = S_IFDIR;
         return s;
     }},
    {"frames into a missing folder", Overwrite::kYes, false, 3, 2, "no such folder",
     [](const std::string& dir) { return Scene{dir + "/gone/%d.png", {}, {}, {}, dir, {}}; }},
    {"frames with two numbers", Overwrite::kYes, false, 3, 2, "%d",
     [](const std::string& dir) { return Scene{dir + "/%d-%d.png", {}, {}, {}, dir, {}}; }},
};

// Runs a case: Prepare, write, Commit. The exit status a tool would give, and its message.
int RunCase(const Case& c, const Scene& s, std::string* message) {
    try {
        if (c.frames > 0) {
            auto seq = FrameSequence::Prepare(s.out, c.policy, s.inputs);
            for (int i = 1; i <= c.frames; ++i) {
                const std::string bytes = "new frame " + std::to_string(i);
                tool::WriteWholeFile(seq->FramePath(i), bytes.data(), bytes.size(), s.out);
                EXPECT_EQ(Real(DirOf(seq->FramePath(i)) + "/..") + "/", Real(s.writeDir) + "/")
                    << "frames are written in a folder beside the sequence";
            }
            seq->Commit();
        } else {
            auto out = OutputFile::Prepare(s.out, c.policy, s.inputs, c.needsSeek);
            if (!s.writeDir.empty()) {
                EXPECT_FALSE(out->IsDirect());
                EXPECT_EQ(Real(DirOf(out->WritePath())), Real(s.writeDir))
                    << "the temporary is beside the target";
                const std::string base = s.out.substr(s.out.rfind('/') + 1);
                const std::string temp = out->WritePath().substr(out->WritePath().rfind('/') + 1);
                EXPECT_TRUE(temp[0] == '.' &&
                            temp.find(".quorvandine-partial-") != std::string::npos)
                    << "the temporary is hidden and named for what it is: " << temp;
                EXPECT_NE(temp.substr(temp.size() - 4), base.substr(base.size() - 4))
                    << "the temporary does not end as the output does: " << temp;
                EXPECT_EQ(Get(out->WritePath()), "") << "the temporary starts empty";
            } else {
                EXPECT_TRUE(out->IsDirect());
            }
            const int fd = open(out->WritePath().c_str(), O_WRONLY);
            EXPECT_GE(fd, 0) << out->WritePath();
            tool::WriteAll(fd, kNew, sizeof kNew - 1, s.out);
            close(fd);
            out->Commit();
        }
        return 0;
    } catch (const ToolError& e) {
        *message = e.what();
        return e.status;
    }
}

TEST(OutputFileSafety, Table) {
    const mode_t mask = umask(022);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string dir = MakeTempDir();
        const Scene s = c.setup(dir);
        const std::set<std::string> before = Listing(dir);
        std::string message;
        const int status = RunCase(c, s, &message);
        if (s.finish) s.finish();
        EXPECT_EQ(status, c.status) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
        EXPECT_NE(message.find(c.needle), std::string::npos) << message;
        if (status == 2) {
            EXPECT_NE(message.find(s.out), std::string::npos) << "names the output: " << message;
        }
        for (const auto& [path, bytes] : s.after) EXPECT_EQ(Get(path), bytes) << path;
        for (const auto& [path, type] : s.types) EXPECT_EQ(TypeOf(path), type) << path;
        // Nothing but the outputs is new: no temporary file or folder left.
        for (const std::string& name : Listing(dir)) {
            EXPECT_TRUE(before.count(name) || s.after.count(dir + name)) << "left behind: " << name;
        }
        RemoveTree(dir);
    }
    umask(mask);
}

// A new output gets the permissions any new file gets (the umask); -y keeps those of
// the file it replaces, as overwriting in place would.
TEST(OutputFileSafety, Permissions) {
    const std::string dir = MakeTempDir();
    const mode_t mask = umask(027);
    auto fresh = OutputFile::Prepare(dir + "/new.mkv", Overwrite::kRefuse, {}, false);
    fresh->Commit();
    Put(dir + "/old.mkv", "old");
    chmod((dir + "/old.mkv").c_str(), 0604);
    auto replaced = OutputFile::Prepare(dir + "/old.mkv", Overwrite::kYes, {}, false);
    replaced->Commit();
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((dir + "/new.mkv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(stat((dir + "/old.mkv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(Get(dir + "/old.mkv"), "");
    RemoveTree(dir);
}

// ---- failures after work has started ----

// Runs body in a child process (for resource limits and signals) and returns how the
// child ended; what the child wrote to *report comes back in *report.
int InChild(const std::function<void(int reportFd)>& body, std::string* report) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        report->append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void Report(int fd, const std::string& text) {
    if (write(fd, text.data(), text.size()) < 0) _exit(3);
}

// Leaves errno as an unrelated earlier call would (the tool once reported this
// stale "Inappropriate ioctl for device" for a short write).
void StaleErrno() {
    isatty(STDIN_FILENO);
    errno = ENOTTY;
}

// A file size limit stands in for a full disk: the write that crosses it is short,
// the next fails with EFBIG (SIGXFSZ ignored, as InstallCleanup does).
TEST(OutputFileFailures, FullDiskLeavesNothingAndSaysWhy) {
    const std::string dir = MakeTempDir();
    Put(dir + "/out.mkv", "an earlier output");
    for (int frames : {0, 4}) {
        SCOPED_TRACE(frames ? "frame sequence" : "one file");
        std::string report;
        const int status = InChild(
            [&](int fd) {
                tool::InstallCleanup();
                const struct rlimit limit = {6000, 6000};
                setrlimit(RLIMIT_FSIZE, &limit);
                const std::string big(4000, 'x');
                try {
                    if (frames == 0) {
                        auto out =
                            OutputFile::Prepare(dir + "/out.mkv", Overwrite::kYes, {}, false);
                        const int file = open(out->WritePath().c_str(), O_WRONLY);
                        for (int i = 0; i < 3; ++i) {
                            StaleErrno();
                            tool::WriteAll(file, big.data(), big.size(), out->Path());
                        }
                        close(file);
                        out->Commit();
                    } else {
                        auto seq =
                            FrameSequence::Prepare(dir + "/f%02d.png", Overwrite::kRefuse, {});
                        for (int i = 1; i <= frames; ++i) {
                            StaleErrno();
                            // The third frame is larger than the limit.
                            const std::string bytes = i == 3 ? big + big : "frame";
                            tool::WriteWholeFile(seq->FramePath(i), bytes.data(), bytes.size(),
                                                 seq->FinalPath(i));
                        }
                        seq->Commit();
                    }
                    Report(fd, "committed");
                } catch (const ToolError& e) {
                    Report(fd, std::to_string(e.status) + " " + e.what());
                }
            },
            &report);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        const std::string name = frames ? dir + "/f03.png" : dir + "/out.mkv";
        EXPECT_EQ(report, "1 " + name + ": cannot write: " + std::strerror(EFBIG));
        EXPECT_EQ(Listing(dir), std::set<std::string>{"/out.mkv"});
        EXPECT_EQ(Get(dir + "/out.mkv"), "an earlier output");
    }
    RemoveTree(dir);
}

TEST(OutputFileFailures, DevFullIsWrittenInPlaceAndSaysWhy) {
    if (TypeOf("/dev/full") != S_IFCHR) GTEST_SKIP() << "no /dev/full";
    auto out = OutputFile::Prepare("/dev/full", Overwrite::kRefuse, {}, false);
    EXPECT_TRUE(out->IsDirect());
    EXPECT_EQ(out->WritePath(), "/dev/full");
    const int fd = open(out->WritePath().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    StaleErrno();
    try {
        tool::WriteAll(fd, kNew, sizeof kNew - 1, out->Path());
        ADD_FAILURE() << "writing /dev/full succeeded";
    } catch (const ToolError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("/dev/full: cannot write: ") + std::strerror(ENOSPC));
        EXPECT_EQ(e.status, 1);
    }
    close(fd);
    EXPECT_EQ(TypeOf("/dev/full"), static_cast<mode_t>(S_IFCHR));
}

// A folder appears where the third frame must go while the frames are written: the
// commit fails naming that frame and the real cause, and puts everything back: no new
// frame, every frame of the earlier run as it was (the stale ones too).
TEST(OutputFileFailures, FolderWhereAFrameMustGo) {
    for (Overwrite policy : {Overwrite::kRefuse, Overwrite::kYes}) {
        SCOPED_TRACE(policy == Overwrite::kYes ? "-y over an earlier run" : "a new sequence");
        const std::string dir = MakeTempDir();
        std::map<std::string, std::string> earlier;
        if (policy == Overwrite::kYes) {
            for (const char* name :
                 {"/f01.png", "/f02.png", "/f04.png", "/f05.png", "/f06.png", "/f07.png"}) {
                earlier[name] = std::string("old ") + name;
                Put(dir + name, earlier[name]);
            }
        }
        auto seq = FrameSequence::Prepare(dir + "/f%02d.png", policy, {});
        for (int i = 1; i <= 5; ++i) {
            tool::WriteWholeFile(seq->FramePath(i), "new", 3, seq->FinalPath(i));
        }
        ASSERT_EQ(mkdir((dir + "/f03.png").c_str(), 0755), 0);
        try {
            seq->Commit();
            ADD_FAILURE() << "committed over a folder";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.status, 1);
            EXPECT_EQ(std::string(e.what()),
                      dir + "/f03.png: cannot write: " + std::strerror(EISDIR));
        }
        seq.reset();
        std::set<std::string> expected = {"/f03.png"};
        for (const auto& [name, bytes] : earlier) {
            expected.insert(name);
            EXPECT_EQ(Get(dir + name), bytes) << name;
        }
        EXPECT_EQ(Listing(dir), expected);
        RemoveTree(dir);
    }
}

// Without -y, an output that appears while the work runs is not overwritten either.
TEST(OutputFileFailures, OutputThatAppearsMeanwhileIsKept) {
    const std::string dir = MakeTempDir();
    for (Overwrite policy : {Overwrite::kRefuse, Overwrite::kNever}) {
        auto out = OutputFile::Prepare(dir + "/out.mkv", policy, {}, false);
        tool::WriteWholeFile(out->WritePath(), kNew, sizeof kNew - 1, out->Path());
        Put(dir + "/out.mkv", "someone else's");
        try {
            out->Commit();
            ADD_FAILURE() << "replaced a file that appeared";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.status, 1);
            EXPECT_NE(std::string(e.what()).find(dir + "/out.mkv: "), std::string::npos)
                << e.what();
        }
        out.reset();
        EXPECT_EQ(Get(dir + "/out.mkv"), "someone else's");
        EXPECT_EQ(Listing(dir), std::set<std::string>{"/out.mkv"});
        unlink((dir + "/out.mkv").c_str());
    }
    RemoveTree(dir);
}

// Where renameat2 cannot refuse to replace, the commit links the temporary to its name
// (which fails on a name that exists) and removes the temporary: a new file and a frame
// sequence end up in place with no temporary left, and a file that appeared meanwhile is
// kept, the temporary removed all the same.
TEST(OutputFileFailures, CommitWithoutRenameNoreplaceLeavesNoTemporary) {
    const std::string dir = MakeTempDir();
    g_noRenameNoreplace.store(true);
    auto out = OutputFile::Prepare(dir + "/out.mkv", Overwrite::kRefuse, {}, false);
    tool::WriteWholeFile(out->WritePath(), kNew, sizeof kNew - 1, out->Path());
    out->Commit();
    auto seq = FrameSequence::Prepare(dir + "/f%02d.png", Overwrite::kRefuse, {});
    for (int i = 1; i <= 3; ++i) tool::WriteWholeFile(seq->FramePath(i), "new", 3, "f");
    seq->Commit();
    auto late = OutputFile::Prepare(dir + "/late.mkv", Overwrite::kRefuse, {}, false);
    tool::WriteWholeFile(late->WritePath(), kNew, sizeof kNew - 1, late->Path());
    Put(dir + "/late.mkv", "someone else's");
    EXPECT_THROW(late->Commit(), ToolError);
    late.reset();
    g_noRenameNoreplace.store(false);
    EXPECT_EQ(Get(dir + "/out.mkv"), kNew);
    EXPECT_EQ(Get(dir + "/f02.png"), "new");
    EXPECT_EQ(Get(dir + "/late.mkv"), "someone else's");
    EXPECT_EQ(Listing(dir),
              (std::set<std::string>{"/f01.png", "/f02.png", "/f03.png", "/late.mkv", "/out.mkv"}));
    RemoveTree(dir);
}

// SIGTERM while a file and a frame sequence are half written: the process dies of the
// signal and leaves nothing new; the earlier output -y would have replaced is intact.
TEST(OutputFileFailures, SignalMidWriteLeavesNothing) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string dir = MakeTempDir();
        Put(dir + "/out.mkv", "an earlier output");
        std::string report;
        const int status = InChild(
            [&](int fd) {
                tool::InstallCleanup();
                auto out = OutputFile::Prepare(dir + "/out.mkv", Overwrite::kYes, {}, false);
                auto seq = FrameSequence::Prepare(dir + "/f%04d.png", Overwrite::kYes, {});
                const int file = open(out->WritePath().c_str(), O_WRONLY);
                tool::WriteAll(file, kNew, sizeof kNew - 1, out->Path());
                for (int i = 1; i <= 3; ++i) tool::WriteWholeFile(seq->FramePath(i), "f", 1, "f");
                // From another thread, as a terminal's Ctrl-C reaches any thread.
                std::thread([sig] { kill(getpid(), sig); }).join();
                for (;;) pause();
                Report(fd, "survived");
            },
            &report);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status << " " << report;
        EXPECT_EQ(Listing(dir), std::set<std::string>{"/out.mkv"});
        EXPECT_EQ(Get(dir + "/out.mkv"), "an earlier output");
        RemoveTree(dir);
    }
}

// A signal that arrives during a commit waits for it: the output is whole in place. The
// signal comes at different moments (before, during and after the commit), from
// another thread: a commit that has not begun when the handler starts never begins.
TEST(OutputFileFailures, SignalDuringCommitLeavesTheWholeOutput) {
    for (int delayUs : {0, 0, 50, 100, 200, 400, 800, 1600}) {
        SCOPED_TRACE("signal after " + std::to_string(delayUs) + " us");
        const std::string dir = MakeTempDir();
        std::string report;
        const int status = InChild(
            [&](int fd) {
                tool::InstallCleanup();
                auto seq = FrameSequence::Prepare(dir + "/f%d.png", Overwrite::kYes, {});
                for (int i = 1; i <= 200; ++i) tool::WriteWholeFile(seq->FramePath(i), "f", 1, "f");
                std::thread killer([delayUs] {
                    usleep(static_cast<useconds_t>(delayUs));
                    kill(getpid(), SIGTERM);
                });
                try {
                    seq->Commit();
                } catch (const ToolError& e) {
                    Report(fd, e.what());
                }
                killer.join();
                for (;;) pause();
            },
            &report);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << " " << report;
        EXPECT_EQ(report, "") << "the commit failed";
        const std::set<std::string> names = Listing(dir);
        // Either the signal came before the commit (nothing) or it waited (all 200).
        EXPECT_TRUE(names.empty() || names.size() == 200) << names.size() << " names";
        for (const std::string& name : names) {
            EXPECT_EQ(name.find("quorvandine-partial"), std::string::npos) << name;
        }
        RemoveTree(dir);
    }
}

// A signal while another thread keeps writing frames (as an encoding thread does):
// frames made while the handler clears the folder do not survive it.
TEST(OutputFileFailures, SignalWhileFramesAreWrittenLeavesNothing) {
    const std::string dir = MakeTempDir();
    std::string report;
    const int status = InChild(
        [&](int fd) {
            tool::InstallCleanup();
            auto seq = FrameSequence::Prepare(dir + "/f%05d.png", Overwrite::kRefuse, {});
            std::atomic<int> written{0};
            std::thread writer([&] {
                // The handler runs on the main thread; this one keeps writing through it.
                sigset_t set;
                sigfillset(&set);
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
                try {
                    for (int i = 1; i <= 99999; ++i) {
                        tool::WriteWholeFile(seq->FramePath(i), "f", 1, "f");
                        written.store(i);
                    }
                } catch (const ToolError&) {
                    // The folder went: expected once the handler has run.
                }
            });
            while (written.load() < 300) usleep(100);
            kill(getpid(), SIGTERM);
            Report(fd, "survived");
            writer.join();
        },
        &report);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << " " << report;
    EXPECT_EQ(Listing(dir), std::set<std::string>{});
    RemoveTree(dir);
}

}  // namespace
