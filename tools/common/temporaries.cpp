// Temporaries: their names, their locks, the slots the signal handler reads, the
// handler itself (which only touches lock-free atomics and fixed buffers, and calls
// unlink/rmdir/rename/nanosleep, all async-signal-safe), and the removal of what a
// killed run left.
#include "tools/common/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "tools/common/file_ops.h"
#include "tools/common/tool_error.h"

namespace tool {

namespace {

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

int Register(int kind, const std::string& path, const std::string& prefix,
             const std::string& suffix, int digits) {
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

// What ends the process by default and can be caught: each removes the temporaries
// first. SIGXFSZ is not among them: it is ignored, so a file size limit is a write
// error that names the file.
const int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                               SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF};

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

}  // namespace

namespace {

const char kMark[] = ".quorvandine-partial-";
constexpr size_t kTagLength = 8;

// A long base is cut so that the whole name stays within NAME_MAX.
std::string Stem(const std::string& base) {
    return "." + (base.size() > 200 ? base.substr(0, 200) : base) + kMark;
}

// The fresh temporary is locked and still the one the name gives: a run that was
// removing leftovers at that moment may have taken it away (then another name).
bool LockAsOwn(int fd, const std::string& name) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat mine, named;
    return fstat(fd, &mine) == 0 && lstat(name.c_str(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool IsLeftoverName(const std::string& name, const std::string& stem) {
    if (name.compare(0, stem.size(), stem) != 0) return false;
    std::string tag = name.substr(stem.size());
    if (!tag.empty() && tag.back() == '~') tag.pop_back();  // renamed by a handler
    if (tag.size() != kTagLength) return false;
    for (char c : tag) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// A leftover folder: its frames, then the folder. One holding anything else, or a
// non-empty .old (earlier frames set aside by a commit that was cut short), stays.
void RemoveLeftoverFolder(const std::string& folder,
                          const std::function<bool(const std::string&)>& isFrame) {
    rmdir((folder + "/.old").c_str());
    for (const std::string& name : NamesIn(folder)) {
        struct stat st;
        const std::string file = folder + "/" + name;
        if (isFrame && isFrame(name) && lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            unlink(file.c_str());
        }
    }
    rmdir(folder.c_str());
}

}  // namespace

std::string TemporaryName(const std::string& dir, const std::string& base) {
    return dir + "/" + Stem(base) + RandomTag();
}

namespace {

// A temporary file or folder of a free name in dir, locked as this run's and
// registered in the same breath as it is made, so a signal cannot leave it
// behind.
Temporary MakeTemporary(bool folder, const std::string& dir, const std::string& base,
                        const std::string& path, const std::string& prefix,
                        const std::string& suffix, int digits) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryName(dir, base);
        SignalBlock block;
        // A file is made and opened at once; a folder is made, then opened.
        int fd = folder ? mkdir(temp.c_str(), 0700)
                        : open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw ToolError(path + ": cannot create a " + (folder ? "folder" : "file") + " in " +
                            dir + ": " + ErrnoText(errno));
        }
        if (folder) fd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || !LockAsOwn(fd, temp)) {
            if (fd >= 0) close(fd);
            continue;
        }
        try {
            const int slot =
                Register(folder ? kTempFolder : kTempFile, temp, prefix, suffix, digits);
            return Temporary{temp, slot, fd};
        } catch (...) {
            if (folder) {
                rmdir(temp.c_str());
            } else {
                unlink(temp.c_str());
            }
            close(fd);
            throw;
        }
    }
    throw ToolError(path + ": cannot find a free temporary name in " + dir);
}

}  // namespace

Temporary MakeTemporaryFile(const std::string& dir, const std::string& base,
                            const std::string& path) {
    return MakeTemporary(false, dir, base, path, "", "", 0);
}

Temporary MakeTemporaryFolder(const std::string& dir, const std::string& base,
                              const std::string& path, const std::string& prefix,
                              const std::string& suffix, int digits) {
    return MakeTemporary(true, dir, base, path, prefix, suffix, digits);
}

void PublishFrame(int slot, int number) {
    if (slot >= 0) g_slots[slot].highest.store(number);
}

void RemoveTemporary(Temporary* t) {
    if (t->slot >= 0) RemoveSlot(g_slots[t->slot]);
    ForgetTemporary(t);
}

void ForgetTemporary(Temporary* t) {
    Unregister(t->slot);
    t->slot = -1;
    if (t->lockFd >= 0) close(t->lockFd);
    t->lockFd = -1;
}

void RemoveLeftovers(const std::string& dir, const std::string& base,
                     const std::function<bool(const std::string&)>& isFrame) {
    const std::string stem = Stem(base);
    for (const std::string& name : NamesIn(dir)) {
        if (!IsLeftoverName(name, stem)) continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        const int flags = S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
        const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened;
        // A lock still held: its run is alive and writing.
        if (fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (S_ISDIR(st.st_mode)) {
                RemoveLeftoverFolder(path, isFrame);
            } else {
                unlink(path.c_str());
            }
        }
        close(fd);
    }
}

SignalBlock::SignalBlock() {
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

SignalBlock::~SignalBlock() {
    g_sections.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void InstallCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kCleanupSignals) {
        // One ignored from the start (nohup's SIGHUP) would not end the run: it stays so.
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tool
