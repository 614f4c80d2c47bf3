// Output files: the checks before any work, temporaries beside their targets, the
// commits, and the signal-time cleanup (which only touches lock-free atomics and
// fixed buffers, and calls unlink/rmdir/nanosleep, all async-signal-safe).
#include "tools/common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <type_traits>

namespace tool {

ToolError::ToolError(const std::string& msg, int exitStatus)
    : std::runtime_error(msg), status(exitStatus) {}

std::string ErrnoText(int err) {
    char buffer[256];
    // The GNU strerror_r returns the text (maybe not in buffer); the XSI one fills buffer.
    auto result = strerror_r(err, buffer, sizeof buffer);
    if constexpr (std::is_same_v<decltype(result), char*>) {
        return result;
    } else {
        return result == 0 ? std::string(buffer) : "error " + std::to_string(err);
    }
}

void WriteAll(int fd, const void* data, size_t size, const std::string& name) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A short write is retried: the next write fails with the real cause.
        if (n < 0) throw ToolError(name + ": cannot write: " + ErrnoText(errno), 1);
        if (n == 0) throw ToolError(name + ": cannot write: " + ErrnoText(ENOSPC), 1);
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void WriteWholeFile(const std::string& path, const void* data, size_t size,
                    const std::string& name) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw ToolError(name + ": cannot write: " + ErrnoText(errno), 1);
    try {
        WriteAll(fd, data, size, name);
    } catch (...) {
        close(fd);
        unlink(path.c_str());
        throw;
    }
    if (close(fd) != 0) {
        const int err = errno;
        unlink(path.c_str());
        throw ToolError(name + ": cannot write: " + ErrnoText(err), 1);
    }
}

namespace {

// ---- temporaries the signal handler removes ----

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

enum SlotState { kFree = 0, kFilling = 1, kTempFile = 2, kTempFolder = 3 };

// A temporary file, or a temporary folder holding frames prefix<number>suffix
// numbered 1..highest.
struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<int> highest{0};
    int digits = 0;
    char path[PATH_MAX];
    char prefix[NAME_MAX + 1];
    char suffix[NAME_MAX + 1];
};

constexpr int kSlots = 32;
Slot g_slots[kSlots];
std::mutex g_slotMutex;  // between threads that register; never taken by the handler
// Sections the handler must not cut through (making and registering a temporary, a
// commit), and whether a handler has begun. A thread that finds the handler begun
// before it enters a section never enters it: the process is about to die. Both
// are sequentially consistent, so the handler and a section never miss each other.
std::atomic<int> g_sections{0};
std::atomic<int> g_dying{0};

bool CopyInto(char* to, size_t capacity, const std::string& from) {
    if (from.size() + 1 > capacity) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

int Register(int kind, const std::string& path, const std::string& prefix = "",
             const std::string& suffix = "", int digits = 0) {
    std::lock_guard<std::mutex> lock(g_slotMutex);
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = g_slots[i];
        if (s.state.load() != kFree) continue;
        s.state.store(kFilling);
        if (!CopyInto(s.path, sizeof s.path, path) ||
            !CopyInto(s.prefix, sizeof s.prefix, prefix) ||
            !CopyInto(s.suffix, sizeof s.suffix, suffix)) {
            s.state.store(kFree);
            throw ToolError(path + ": the name is too long");
        }
        s.digits = digits;
        s.highest.store(0);
        s.state.store(kind);
        return i;
    }
    throw ToolError(path + ": too many outputs at once");
}

void Unregister(int slot) {
    if (slot >= 0) g_slots[slot].state.store(kFree);
}

// Appends text to buffer at *at, within capacity; false when it does not fit.
bool Append(char* buffer, size_t capacity, size_t* at, const char* text) {
    const size_t n = std::strlen(text);
    if (*at + n + 1 > capacity) return false;
    std::memcpy(buffer + *at, text, n + 1);
    *at += n;
    return true;
}

// Formats number with at least digits digits, without the C library.
void FormatNumber(long number, int digits, char* out) {
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && n < 20);
    while (n < digits && n < 20) reversed[n++] = '0';
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    out[n] = 0;
}

// Async-signal-safe: frames 1..highest in folder, its .old, then the folder itself.
void RemoveFolder(const char* folder, const Slot& s) {
    char name[PATH_MAX];
    char number[24];
    const int highest = s.highest.load();
    for (int i = 1; i <= highest; ++i) {
        size_t at = 0;
        FormatNumber(i, s.digits, number);
        if (Append(name, sizeof name, &at, folder) && Append(name, sizeof name, &at, "/") &&
            Append(name, sizeof name, &at, s.prefix) && Append(name, sizeof name, &at, number) &&
            Append(name, sizeof name, &at, s.suffix)) {
            unlink(name);
        }
    }
    size_t at = 0;
    if (Append(name, sizeof name, &at, folder) && Append(name, sizeof name, &at, "/.old")) {
        rmdir(name);
    }
    rmdir(folder);
}

// Async-signal-safe.
void RemoveSlot(Slot& s) {
    const int state = s.state.load();
    if (state == kTempFile) {
        unlink(s.path);
    } else if (state == kTempFolder) {
        RemoveFolder(s.path, s);
    }
}

// From the handler, while other threads may still be writing frames. The folder is
// renamed first, so that no frame can be made in it under its old name any more; a
// frame whose making was already under way may still land in it (its number is
// published before it is made), so it is emptied again until it is gone.
void RemoveSlotWhileRunning(Slot& s) {
    if (s.state.load() != kTempFolder) {
        RemoveSlot(s);
        return;
    }
    char moved[PATH_MAX];
    size_t at = 0;
    const char* folder = s.path;
    if (Append(moved, sizeof moved, &at, s.path) && Append(moved, sizeof moved, &at, "~") &&
        rename(s.path, moved) == 0) {
        folder = moved;
    }
    RemoveFolder(folder, s);
    struct stat st;
    for (int tries = 0; tries < 200 && lstat(folder, &st) == 0; ++tries) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
        RemoveFolder(folder, s);
    }
}

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int sig) {
    const int savedErrno = errno;
    // A commit on another thread finishes first (its own thread blocks these signals),
    // so an output is either whole in place or not there at all; one not yet begun
    // never begins.
    g_dying.store(1);
    while (g_sections.load() > 0) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    for (Slot& s : g_slots) RemoveSlotWhileRunning(s);
    // Dies of the signal now, before other threads notice their temporaries are gone.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    errno = savedErrno;
}

// A section the handler does not cut through: the cleanup signals are blocked in this
// thread, and a handler on another thread waits until the section ends. When a
// handler has already begun, the section never starts: this thread waits for the
// process to die of the signal.
class SignalBlock {
  public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kCleanupSignals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
        g_sections.fetch_add(1);
        if (g_dying.load() != 0) {
            g_sections.fetch_sub(1);
            for (;;) pause();
        }
    }
    ~SignalBlock() {
        g_sections.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

  private:
    sigset_t saved_;
};

// ---- paths ----

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& base) {
    const size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
}

// Follows symbolic links at the end of path until a name that is not one (which may
// not exist: a dangling link writes the file it names). A relative link is read
// against the link's own folder.
std::string FinalTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        if (hops == 40) throw ToolError(path + ": " + ErrnoText(ELOOP));
        std::vector<char> buffer(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 2);
        const ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) throw ToolError(path + ": " + ErrnoText(errno));
        std::string link(buffer.data(), static_cast<size_t>(n));
        if (link.empty()) throw ToolError(path + ": " + ErrnoText(ENOENT));
        at = link[0] == '/' ? link : DirOf(at) + "/" + link;
    }
}

// The folder a new file goes into must exist.
void CheckFolder(const std::string& path, const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) throw ToolError(path + ": no such folder " + dir);
        throw ToolError(path + ": " + dir + ": " + ErrnoText(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw ToolError(path + ": " + dir + " is not a folder");
}

struct Identity {
    dev_t dev;
    ino_t ino;
    std::string name;
};

std::vector<Identity> IdentitiesOf(const std::vector<std::string>& inputs) {
    std::vector<Identity> ids;
    for (const std::string& input : inputs) {
        struct stat st;
        if (stat(input.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino, input});
    }
    return ids;
}

// Refuses an output that is one of the inputs, even with -y.
// file is the name in a frame sequence that is an input.
void CheckNotInput(const std::string& path, const struct stat& st,
                   const std::vector<Identity>& inputs, const std::string& file = "") {
    for (const Identity& id : inputs) {
        if (id.dev == st.st_dev && id.ino == st.st_ino) {
            throw ToolError(path + ": " + (file.empty() ? "" : file + " ") + "is the input " +
                            id.name + " (the same file); write the output elsewhere");
        }
    }
}

std::string RandomTag() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator(std::random_device{}() ^
                                           (static_cast<uint64_t>(getpid()) << 32) ^
                                           static_cast<uint64_t>(time(nullptr)));
    std::string tag(8, 'x');
    for (char& c : tag) c = kChars[generator() % (sizeof kChars - 1)];
    return tag;
}

// rename that fails with EEXIST rather than replace an existing `to`.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

// Makes a rename in dir durable; a failure here cannot undo the rename, so it is ignored.
void SyncFolder(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The bytes of a finished temporary reach the disk before it is renamed into place.
void SyncFile(const std::string& path, const std::string& name) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError(name + ": cannot write: " + ErrnoText(errno), 1);
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int err = errno;
        close(fd);
        throw ToolError(name + ": cannot write: " + ErrnoText(err), 1);
    }
    close(fd);
}

// Every frame in a folder reaches the disk: one syncfs rather than an fsync a frame.
void SyncFilesystem(const std::string& dir, const std::string& name) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ToolError(name + ": cannot write: " + ErrnoText(errno), 1);
    if (syncfs(fd) != 0) {
        const int err = errno;
        close(fd);
        throw ToolError(name + ": cannot write: " + ErrnoText(err), 1);
    }
    close(fd);
}

[[noreturn]] void Exists(const std::string& path, Overwrite policy, const std::string& example) {
    const std::string what = example.empty() ? ": exists" : ": " + example + " exists";
    if (policy == Overwrite::kNever) throw ToolError(path + what + " (not overwritten: -n)");
    throw ToolError(path + what + " (use -y to overwrite)");
}

}  // namespace

// ---- OutputFile ----

std::unique_ptr<OutputFile> OutputFile::Prepare(const std::string& path, Overwrite policy,
                                                const std::vector<std::string>& inputs,
                                                bool needsSeek) {
    if (path.empty()) throw ToolError("--output: empty file name");
    std::unique_ptr<OutputFile> out(new OutputFile);
    out->path_ = path;
    out->policy_ = policy;
    const std::vector<Identity> ids = IdentitiesOf(inputs);
    if (path == "-") {
        if (needsSeek) {
            throw ToolError(
                "-: this container needs a seekable output, which standard output "
                "is not (write a file, or a container that streams such as .mkv)");
        }
        struct stat st;
        if (fstat(STDOUT_FILENO, &st) == 0) CheckNotInput(path, st, ids);
        out->direct_ = true;
        out->target_ = path;
        out->writePath_ = "pipe:1";
        return out;
    }
    const std::string target = FinalTarget(path);
    out->target_ = target;
    struct stat st;
    mode_t keepMode = 0;
    if (lstat(target.c_str(), &st) == 0) {
        CheckNotInput(path, st, ids);
        if (S_ISDIR(st.st_mode)) throw ToolError(path + ": is a directory");
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            // Written in place: nothing there to overwrite, and never renamed over.
            if (access(target.c_str(), W_OK) != 0) throw ToolError(path + ": " + ErrnoText(errno));
            if (needsSeek) {
                bool seekable = false;
                if (!S_ISFIFO(st.st_mode)) {  // opening a FIFO would wait for its reader
                    const int fd =
                        open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                    if (fd < 0) throw ToolError(path + ": " + ErrnoText(errno));
                    seekable = lseek(fd, 0, SEEK_CUR) >= 0;
                    close(fd);
                }
                if (!seekable) {
                    throw ToolError(path + ": this container needs a seekable output, which " +
                                    (S_ISFIFO(st.st_mode) ? "a FIFO" : "this device") +
                                    " is not (use a container that streams such as .mkv)");
                }
            }
            out->direct_ = true;
            // A bare name such as "tv:1" would read as a protocol to libavformat.
            out->writePath_ = target.find('/') == std::string::npos ? "./" + target : target;
            return out;
        }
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

    // The temporary: same folder (so the rename is atomic), same extension (for
    // anything that guesses the format from the name), hidden.
    const std::string dir = DirOf(target);
    std::string base = BaseOf(target);
    if (base.size() > 200) base = ExtensionOf(base).substr(0, 20);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = dir + "/.qv-" + RandomTag() + "-" + base;
        // Registered in the same breath as it is made, so a signal cannot leave it behind.
        SignalBlock block;
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw ToolError(path + ": cannot create a file in " + dir + ": " + ErrnoText(errno));
        }
        try {
            out->slot_ = Register(kTempFile, temp);
        } catch (...) {
            close(fd);
            unlink(temp.c_str());
            throw;
        }
        out->writePath_ = temp;
        if (keepMode != 0) fchmod(fd, keepMode);  // -y keeps the replaced file's permissions
        close(fd);
        return out;
    }
    throw ToolError(path + ": cannot find a free temporary name in " + dir);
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
    Unregister(slot_);
    slot_ = -1;
    committed_ = true;
    SyncFolder(DirOf(target_));
}

OutputFile::~OutputFile() {
    if (committed_ || direct_) return;
    unlink(writePath_.c_str());
    Unregister(slot_);
}

// ---- FrameSequence ----

std::unique_ptr<FrameSequence> FrameSequence::Prepare(const std::string& pattern, Overwrite policy,
                                                      const std::vector<std::string>& inputs) {
    const std::string base = BaseOf(pattern);
    const std::string dir = DirOf(pattern);
    std::unique_ptr<FrameSequence> seq(new FrameSequence);
    seq->pattern_ = pattern;
    seq->dir_ = dir;
    seq->policy_ = policy;
    const size_t percent = base.find('%');
    size_t i = percent + 1;
    bool ok = percent != std::string::npos && dir.find('%') == std::string::npos;
    if (ok && i < base.size() && base[i] == '0') {
        const size_t start = ++i;
        while (i < base.size() && base[i] >= '0' && base[i] <= '9') ++i;
        ok = i > start && i - start <= 2;
        if (ok) seq->digits_ = std::stoi(base.substr(start, i - start));
        ok = ok && seq->digits_ >= 1 && seq->digits_ <= 10;
    }
    ok = ok && i < base.size() && base[i] == 'd' && base.find('%', i + 1) == std::string::npos;
    if (!ok) {
        throw ToolError(pattern +
                        ": a frame sequence needs exactly one %d or %0Nd in the file "
                        "name and no other % (e.g. frames/%04d.png)");
    }
    seq->prefix_ = base.substr(0, percent);
    seq->suffix_ = base.substr(i + 1);
    CheckFolder(pattern, dir);

    const std::vector<Identity> ids = IdentitiesOf(inputs);
    std::string example;
    for (const std::string& name : seq->ExistingNames()) {
        struct stat st;
        const std::string file = dir + "/" + name;
        if (stat(file.c_str(), &st) != 0) continue;
        CheckNotInput(pattern, st, ids, file);
        if (S_ISDIR(st.st_mode)) throw ToolError(pattern + ": " + file + " is a directory");
        if (example.empty()) example = file;
    }
    if (!example.empty() && policy != Overwrite::kYes) Exists(pattern, policy, example);

    SignalBlock block;
    std::string temp = dir + "/.qv-XXXXXX";
    if (mkdtemp(temp.data()) == nullptr) {
        throw ToolError(pattern + ": cannot create a folder in " + dir + ": " + ErrnoText(errno));
    }
    try {
        seq->slot_ = Register(kTempFolder, temp, seq->prefix_, seq->suffix_, seq->digits_);
    } catch (...) {
        rmdir(temp.c_str());
        throw;
    }
    seq->tempDir_ = temp;
    return seq;
}

std::string FrameSequence::Name(long number) const {
    char digits[24];
    FormatNumber(number, digits_, digits);
    return prefix_ + digits + suffix_;
}

bool FrameSequence::Matches(const std::string& name, long* number) const {
    if (name.size() < prefix_.size() + suffix_.size() + 1) return false;
    if (name.compare(0, prefix_.size(), prefix_) != 0) return false;
    if (name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) return false;
    const std::string middle =
        name.substr(prefix_.size(), name.size() - prefix_.size() - suffix_.size());
    if (middle.size() > 18) return false;
    for (char c : middle) {
        if (c < '0' || c > '9') return false;
    }
    *number = std::stol(middle);
    return Name(*number) == name;  // as the pattern writes it: 0007.png, not 7.png, for %04d
}

std::vector<std::string> FrameSequence::ExistingNames() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr) throw ToolError(pattern_ + ": " + dir_ + ": " + ErrnoText(errno));
    while (const dirent* entry = readdir(d)) {
        long number = 0;
        if (Matches(entry->d_name, &number)) names.push_back(entry->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string FrameSequence::FramePath(int number) const {
    if (number < 1) throw std::invalid_argument("frames are numbered from 1");
    if (number > highest_) {
        highest_ = number;
        if (slot_ >= 0) g_slots[slot_].highest.store(number);  // before the file exists
    }
    return tempDir_ + "/" + Name(number);
}

std::string FrameSequence::FinalPath(int number) const { return dir_ + "/" + Name(number); }

void FrameSequence::Commit() {
    if (committed_) return;
    SignalBlock block;
    const int count = highest_;
    for (int n = 1; n <= count; ++n) {
        struct stat st;
        if (lstat(FramePath(n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            throw ToolError(FinalPath(n) + ": frame " + std::to_string(n) + " was not written", 1);
        }
    }
    // Every name that changes is journaled: an old file moved aside into .old, a new
    // frame moved in. A failure puts them all back.
    const std::string oldDir = tempDir_ + "/.old";
    if (mkdir(oldDir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ToolError(pattern_ + ": cannot write in " + tempDir_ + ": " + ErrnoText(errno), 1);
    }
    SyncFilesystem(tempDir_, pattern_);
    struct Step {
        std::string name;
        bool movedOld = false, movedNew = false;
    };
    std::vector<Step> journal;
    auto undo = [&] {
        for (auto step = journal.rbegin(); step != journal.rend(); ++step) {
            const std::string final = dir_ + "/" + step->name;
            if (step->movedNew) rename(final.c_str(), (tempDir_ + "/" + step->name).c_str());
            if (step->movedOld) rename((oldDir + "/" + step->name).c_str(), final.c_str());
        }
    };
    auto fail = [&](const std::string& file, int err) {
        undo();
        if (err == EEXIST) {
            throw ToolError(file + ": appeared while writing; not overwritten (use -y)", 1);
        }
        throw ToolError(file + ": cannot write: " + ErrnoText(err), 1);
    };
    const bool replace = policy_ == Overwrite::kYes;
    if (replace) {
        // Stale frames of an earlier, longer (or differently numbered) run.
        for (const std::string& name : ExistingNames()) {
            long number = 0;
            Matches(name, &number);
            if (number >= 1 && number <= count) continue;
            const std::string file = dir_ + "/" + name;
            struct stat st;
            if (lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(file, EISDIR);
            journal.push_back(Step{name});
            if (rename(file.c_str(), (oldDir + "/" + name).c_str()) != 0) fail(file, errno);
            journal.back().movedOld = true;
        }
    }
    for (int n = 1; n <= count; ++n) {
        const std::string name = Name(n);
        const std::string file = dir_ + "/" + name;
        journal.push_back(Step{name});
        struct stat st;
        if (lstat(file.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) fail(file, EISDIR);
            if (!replace) fail(file, EEXIST);
            if (rename(file.c_str(), (oldDir + "/" + name).c_str()) != 0) fail(file, errno);
            journal.back().movedOld = true;
        }
        const std::string temp = tempDir_ + "/" + name;
        if (RenameNoReplace(temp, file) != 0) fail(file, errno);
        journal.back().movedNew = true;
    }
    for (const Step& step : journal) {
        if (step.movedOld) unlink((oldDir + "/" + step.name).c_str());
    }
    rmdir(oldDir.c_str());
    rmdir(tempDir_.c_str());
    Unregister(slot_);
    slot_ = -1;
    committed_ = true;
    SyncFolder(dir_);
}

FrameSequence::~FrameSequence() {
    if (committed_ || slot_ < 0) return;
    RemoveSlot(g_slots[slot_]);
    Unregister(slot_);
}

// ---- process-wide ----

void RemoveTemporaries() {
    for (Slot& s : g_slots) RemoveSlot(s);
}

void InstallCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kCleanupSignals) sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tool
