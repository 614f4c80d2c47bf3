// The two engines.
#include "tools/quorvandine/engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "plugin/effect_api.h"
#include "tools/common/krm_serve.h"

extern char** environ;

namespace cli {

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

class KrmEngine : public Engine {
  public:
    KrmEngine(const std::string& krmHost, const std::string& krm, const std::string& launcher,
              const std::string& prefix)
        : name_(krmHost) {
        std::vector<std::string> args;
        if (!launcher.empty()) {
            args = {launcher, prefix, krmHost, "--serve", krm};
        } else {
            args = {"wine", krmHost, "--serve", krm};
            setenv("WINEDEBUG", "-all", 0);
            setenv("WINEPREFIX", prefix.c_str(), 1);
            setenv("WINEARCH", "win32", 0);
        }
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
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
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
            throw ToolError(args[0] + ": cannot run: " + std::strerror(rc));
        }
        signal(SIGPIPE, SIG_IGN);
    }

    ~KrmEngine() override {
        if (toServer_ >= 0) close(toServer_);
        if (fromServer_ >= 0) close(fromServer_);
        if (errServer_ >= 0) close(errServer_);
        if (pid_ > 0) {
            int status = 0;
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
        Transfer(&reply, sizeof reply, false);
        if (reply.dwMagic != KRM_SERVE_REPLY_MAGIC) throw ToolError(name_ + ": bad reply", 1);
        out->Prepare(a.width, a.height);
        Transfer(out->Bytes(), out->Size(), false);
        return reply.nResult;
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

    // The server is gone: its own last message (it names the file) and its
    // exit status 2 for bad input, else what became of it.
    [[noreturn]] void Died() {
        close(toServer_);
        toServer_ = -1;
        int status = 0;
        std::string how = name_ + " --serve ended";
        int exitStatus = 1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) {
                how += " with exit status " + std::to_string(WEXITSTATUS(status));
                if (WEXITSTATUS(status) == 2) exitStatus = 2;
            }
            if (WIFSIGNALED(status))
                how = name_ + " --serve was killed by signal " + std::to_string(WTERMSIG(status));
        }
        DrainErrors();
        std::string last;
        size_t end = errors_.find_last_not_of("\r\n");
        if (end != std::string::npos) {
            const size_t start = errors_.find_last_of('\n', end);
            last = errors_.substr(start == std::string::npos ? 0 : start + 1,
                                  end - (start == std::string::npos ? 0 : start + 1) + 1);
            const std::string prefix = "krm-host: ";
            if (last.compare(0, prefix.size(), prefix) == 0) last.erase(0, prefix.size());
        }
        throw ToolError(last.empty() ? how : last, exitStatus);
    }

    // Writes (out true) or reads size bytes, draining the server's stderr
    // meanwhile so it never blocks on a full pipe.
    void Transfer(void* data, size_t size, bool out) {
        uint8_t* p = static_cast<uint8_t*>(data);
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
            const ssize_t n = out ? write(fd, p, size) : read(fd, p, size);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) Died();
            p += n;
            size -= static_cast<size_t>(n);
        }
    }

    std::string name_;
    std::string errors_;
    pid_t pid_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
    int errServer_ = -1;
};

}  // namespace

std::unique_ptr<Engine> MakeBuiltinEngine() { return std::make_unique<BuiltinEngine>(); }

std::unique_ptr<Engine> MakeKrmEngine(const std::string& krmHost, const std::string& krm,
                                      const std::string& launcher, const std::string& prefix) {
    return std::make_unique<KrmEngine>(krmHost, krm, launcher, prefix);
}

}  // namespace cli
