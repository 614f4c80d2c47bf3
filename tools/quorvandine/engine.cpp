// The two engines.
#include "tools/quorvandine/engine.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "plugin/effect_api.h"
#include "tools/common/krm_serve.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/trust.h"

extern char** environ;

namespace cli {

using tool::EffectRequest;

using tool::ToolError;

namespace {

class BuiltinEngine : public Engine {
  public:
    int32_t Render(const EffectRequest& request, const Image& a, const Image& b,
                   Image* out) override {
        // The plug-in writes its region; the rest of the frame is clip A's.
        const bool whole = request.left == 0 && request.top == 0 && request.width == a.width &&
                           request.height == a.height;
        if (whole) {
            out->Prepare(a.width, a.height);
        } else {
            *out = a;
        }
        const BITMAPINFOHEADER header = tool::MakeFrameHeader(a.width, a.height, false);
        const EffFrame frame =
            tool::MakeEffFrame(request, &header, out->Bytes(), a.Bytes(), b.Bytes());
        int context = 0;  // the host's context: any non-null value
        return krDLLApplyEffect(&context, &frame, nullptr);
    }
};

// The environment krm-host.exe runs in: ours, with what a Wine prefix of the tool's
// own needs, as the build's tests run their Windows programs.
std::vector<std::string> WineEnvironment(const std::string& prefix) {
    static const char* const kReplaced[] = {
        "WINEPREFIX=",       "WINEARCH=", "WINEDEBUG=",      "WINEPATH=",
        "WINEDLLOVERRIDES=", "DISPLAY=",  "WAYLAND_DISPLAY="};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const char* name : kReplaced)
            replaced = replaced || std::strncmp(*e, name, std::strlen(name)) == 0;
        if (!replaced) env.push_back(*e);
    }
    env.push_back("WINEPREFIX=" + prefix);
    env.push_back("WINEARCH=win32");
    env.push_back("WINEDEBUG=-all");
    // A crash ends the program instead of starting the debugger.
    env.push_back("WINEDLLOVERRIDES=winedbg.exe=d;mscoree=d;mshtml=d");
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>* strings) {
    std::vector<char*> pointers;
    for (std::string& s : *strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs a program to its end, its output discarded; its exit status.
int RunQuietly(std::vector<std::string> args, std::vector<std::string> env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = Pointers(&args), envp = Pointers(&env);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// The prefix is made once, by the first run that needs it; others wait on its lock.
void MakePrefix(const KrmPieces& p, const std::vector<std::string>& env) {
    const std::string ready = p.prefix + "/.qv-ready";
    if (access(ready.c_str(), F_OK) == 0) return;
    std::string dir;
    size_t at = 0;
    while ((at = p.prefix.find('/', at + 1)) != std::string::npos) {
        dir = p.prefix.substr(0, at);
        mkdir(dir.c_str(), 0755);
    }
    const std::string lockName = p.prefix + ".lock";
    const int lock = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        throw ToolError("--engine krm: cannot lock " + lockName + ": " + std::strerror(errno));
    }
    if (access(ready.c_str(), F_OK) != 0) {
        RunQuietly({p.wine, "wineboot", "--init"}, env);
        if (!p.wineserver.empty()) RunQuietly({p.wineserver, "-w"}, env);
        const int fd = open(ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    close(lock);
}

// A write that never raises SIGPIPE (the handler would end the run): a server that
// has gone is reported by what became of it instead. The kernel raises SIGPIPE also
// for a write that it cuts short (part of it written when the reader goes), so the
// signal this write raised is taken back whatever the write returned.
ssize_t WriteQuietly(int fd, const void* data, size_t size) {
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = write(fd, data, size);
    const int err = errno;
    sigpending(&pending);
    if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
        const struct timespec now = {0, 0};
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

// What became of a child, for "NAME ended: ...".
std::string EndOf(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* abbrev = sigabbrev_np(sig);
        return "killed by signal " + std::to_string(sig) +
               (abbrev != nullptr ? std::string(" (SIG") + abbrev + ")" : "");
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Wine loads from its prefix too (the DLLs of its drive_c/windows/system32), so the
// prefix and that folder are held to the rule of every piece (trust.h) where they are
// there; a prefix that is not there yet is made by wine, inside a folder that passed.
void TrustPrefix(const std::string& prefix) {
    for (const std::string& folder : {prefix, prefix + "/drive_c/windows/system32"}) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) continue;
        const std::string why = WhyUntrusted(folder);
        if (!why.empty()) {
            throw ToolError("--engine krm: " + why +
                                " (what it loads or runs must be owned by root or by you, and "
                                "writable by nobody else)",
                            2);
        }
    }
}

class KrmEngine : public Engine {
  public:
    explicit KrmEngine(const KrmPieces& p) : name_(p.krmHost) {
        std::vector<std::string> env = WineEnvironment(p.prefix);
        TrustPrefix(p.prefix);  // before wine runs in it to make it, and after
        MakePrefix(p, env);
        TrustPrefix(p.prefix);
        std::vector<std::string> args = {p.wine, p.krmHost, "--serve", p.krm};
        int toChild[2], fromChild[2], errChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0 ||
            pipe2(errChild, O_CLOEXEC) != 0) {
            throw ToolError(std::string("cannot make a pipe: ") + std::strerror(errno), 1);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errChild[1], 2);
        std::vector<char*> argv = Pointers(&args), envp = Pointers(&env);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        close(errChild[1]);
        toServer_ = toChild[1];
        fromServer_ = fromChild[0];
        errServer_ = errChild[0];
        fcntl(errServer_, F_SETFL, O_NONBLOCK);
        if (rc != 0) {
            pid_ = -1;
            throw ToolError(p.wine + ": cannot run: " + std::strerror(rc));
        }
    }

    // The server ends at the end of its input; one that does not (it is not ours, or
    // it hangs) is killed after a few seconds, so nothing is left running.
    ~KrmEngine() override {
        if (toServer_ >= 0) close(toServer_);
        if (fromServer_ >= 0) close(fromServer_);
        if (errServer_ >= 0) close(errServer_);
        if (pid_ > 0) {
            int status = 0;
            for (int tries = 0; tries < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++tries) {
                const struct timespec pause = {0, 10000000};
                nanosleep(&pause, nullptr);
                if (tries == 499) kill(pid_, SIGKILL);
            }
            waitpid(pid_, &status, 0);
        }
    }

    int32_t Render(const EffectRequest& request, const Image& a, const Image& b,
                   Image* out) override {
        KrmServeRequest header = tool::ToServeRequest(request, a.width, a.height);
        Transfer(&header, sizeof header, true);
        Transfer(const_cast<uint8_t*>(a.Bytes()), a.Size(), true);
        Transfer(const_cast<uint8_t*>(b.Bytes()), b.Size(), true);
        KrmServeReply reply{};
        Transfer(&reply, sizeof reply, false, true);
        if (reply.magic != KRM_SERVE_REPLY_MAGIC) NotServer();
        out->Prepare(a.width, a.height);
        Transfer(out->Bytes(), out->Size(), false);
        answered_ = true;
        return reply.result;
    }

  private:
    // Keeps the last few KiB the server wrote to its stderr.
    void DrainErrors() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(errServer_, buffer, sizeof buffer)) > 0) {
            errors_.append(buffer, static_cast<size_t>(n));
            if (errors_.size() > 8192) errors_.erase(0, errors_.size() - 8192);
        }
    }

    // What answered is not krm-host.exe --serve: it is stopped and the run ends.
    [[noreturn]] void NotServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        throw ToolError(name_ + " is not krm-host.exe (what it answered is not the serve protocol)",
                        1);
    }

    // What the server wrote of a reply's header: the part `heard` read before it
    // ended, then what is left in the pipe (a program that is not the server may
    // answer at once and end before the request was written). Not the reply's
    // magic: it was not the serve protocol that answered.
    bool HeardOther(std::string heard) {
        fcntl(fromServer_, F_SETFL, O_NONBLOCK);
        char rest[sizeof(KrmServeReply)];
        ssize_t n;
        while (heard.size() < sizeof rest &&
               (n = read(fromServer_, rest, sizeof rest - heard.size())) > 0) {
            heard.append(rest, static_cast<size_t>(n));
        }
        const uint32_t magic = KRM_SERVE_REPLY_MAGIC;
        const size_t compared = std::min(heard.size(), sizeof magic);
        return compared > 0 && std::memcmp(heard.data(), &magic, compared) != 0;
    }

    // The server is gone. krm-host.exe refusing its input says why itself (a line
    // "krm-host: ..." naming the file, and exit status 2): that line. Otherwise what
    // became of it: killed by a signal, or ended (before its first answer) with a status.
    // `heard`: the part of a reply's header read before the end.
    [[noreturn]] void Died(const std::string& heard = "") {
        close(toServer_);
        toServer_ = -1;
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) {
            throw ToolError(name_ + " ended", 1);
        }
        pid_ = -1;
        DrainErrors();
        std::string last;
        const size_t end = errors_.find_last_not_of("\r\n");
        if (end != std::string::npos) {
            const size_t start = errors_.find_last_of('\n', end);
            last = errors_.substr(start == std::string::npos ? 0 : start + 1,
                                  end - (start == std::string::npos ? 0 : start + 1) + 1);
        }
        const std::string prefix = "krm-host: ";
        const bool own = last.compare(0, prefix.size(), prefix) == 0;
        if (WIFSIGNALED(status)) throw ToolError(name_ + " ended: " + EndOf(status), 1);
        if (own) {
            throw ToolError(last.substr(prefix.size()), WEXITSTATUS(status) == 2 ? 2 : 1);
        }
        if (HeardOther(heard)) NotServer();
        throw ToolError(
            name_ + " ended" + (answered_ ? "" : " before answering") + ": " + EndOf(status), 1);
    }

    // Writes (out true) or reads size bytes, draining the server's stderr
    // meanwhile so it never blocks on a full pipe. header: what is read is a
    // reply's header, whose part read is what the server was heard to say.
    void Transfer(void* data, size_t size, bool out, bool header = false) {
        uint8_t* const start = static_cast<uint8_t*>(data);
        uint8_t* p = start;
        const int fd = out ? toServer_ : fromServer_;
        while (size > 0) {
            pollfd fds[2] = {{fd, static_cast<short>(out ? POLLOUT : POLLIN), 0},
                             {errServer_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                Died();
            }
            if (fds[1].revents & POLLIN) DrainErrors();
            if (fds[0].revents == 0) continue;
            const ssize_t n = out ? WriteQuietly(fd, p, size) : read(fd, p, size);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                Died(header ? std::string(reinterpret_cast<char*>(start),
                                          static_cast<size_t>(p - start))
                            : "");
            }
            p += n;
            size -= static_cast<size_t>(n);
        }
    }

    std::string name_;
    std::string errors_;
    bool answered_ = false;  // a whole reply has come
    pid_t pid_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
    int errServer_ = -1;
};

}  // namespace

std::unique_ptr<Engine> MakeBuiltinEngine() { return std::make_unique<BuiltinEngine>(); }

std::unique_ptr<Engine> MakeKrmEngine(const KrmPieces& pieces) {
    return std::make_unique<KrmEngine>(pieces);
}

}  // namespace cli
