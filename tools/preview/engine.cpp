// The two engines.
#include "tools/preview/engine.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "plugin/effect_api.h"
#include "tools/common/krm_serve.h"

// Renders a transition frame from two images, either by calling the effect function inside this
// process or by sending the work to a child process over a pair of pipes. The child is started
// once, in the constructor, and serves each Render in turn: request header, both images, then a
// reply header and the finished pixels. Both sides must agree on these byte counts, since nothing
// else separates one message from the next. The destructor closes the pipes before waiting for the
// child.
extern char** environ;

namespace preview {

namespace {

class BuiltinEngine : public Engine {
public:
    int32_t Render(const FrameRequest& request, const Image& a, const Image& b,
                   Image* out) override {
        // The output starts as a copy of A, which also gives it the right size before its buffer
        // is handed over.
        out->bits = a.bits;
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = a.width;
        // A negative height marks a top-down bitmap; a positive one would mean the bottom row
        // comes first.
        header.biHeight = -a.height;  // top row first
        header.biPlanes = 1;
        header.biBitCount = 24;
        EffFrame frame{};
        frame.lpOutBits = out->bits.data();
        frame.lpFormat = &header;
        frame.lpBitsA = a.bits.data();
        frame.lpBitsB = b.bits.data();
        frame.dwFlags = request.flags;
        frame.dwStyle = request.style;
        frame.dwMergeParam = request.mergeParam;
        frame.dwMaskParam = request.maskParam;
        frame.fProgress = request.progress;
        frame.nLeft = request.left;
        frame.nTop = request.top;
        frame.nWidth = request.width;
        frame.nHeight = request.height;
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
        // Without a launcher the host runs under wine from the search path, and prefix is not
        // used.
        if (!launcher.empty()) {
            args = {launcher, prefix, krmHost, "--serve", krm};
        } else {
            args = {"wine", krmHost, "--serve", krm};
        }
        int toChild[2], fromChild[2];
        // Close-on-exec keeps the parent's pipe ends out of the child. If the child held a copy of
        // its own input's write end, closing toServer_ would never show it an end of input. The
        // copies made onto 0 and 1 below do survive the exec.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            throw ToolError(std::string("cannot make a pipe: ") + std::strerror(errno), 1);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must stay unchanged until the spawn
        // is done.
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends; with fromChild[1] still open here, a read would hang
        // after the child's death instead of returning 0.
        close(toChild[0]);
        close(fromChild[1]);
        toServer_ = toChild[1];
        fromServer_ = fromChild[0];
        // posix_spawnp returns the error number itself, so errno is not consulted.
        if (rc != 0) {
            pid_ = -1;
            throw ToolError(args[0] + ": cannot run: " + std::strerror(rc));
        }
        // Lets a write to a dead child fail with EPIPE, so that Died can report the exit status,
        // instead of killing this process. The setting is process-wide, and it comes after the
        // spawn so the child does not inherit it.
        signal(SIGPIPE, SIG_IGN);
    }

    ~KrmEngine() override {
        // Closing comes first: a child waiting for its next request sees end of input, whereas
        // waiting first could block forever.
        if (toServer_ >= 0) close(toServer_);
        if (fromServer_ >= 0) close(fromServer_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    int32_t Render(const FrameRequest& request, const Image& a, const Image& b,
                   Image* out) override {
        KrmServeRequest header{};
        header.dwMagic = KRM_SERVE_REQUEST_MAGIC;
        // Only A's size is sent, so B must have the same dimensions and layout.
        header.nWidth = a.width;
        header.nHeight = a.height;
        header.nLeft = request.left;
        header.nTop = request.top;
        header.nRegionWidth = request.width;
        header.nRegionHeight = request.height;
        // Sends the bit pattern itself; plain assignment to an integer would turn 0.5 into 0.
        std::memcpy(&header.dwProgressBits, &request.progress, sizeof header.dwProgressBits);
        header.dwFlags = request.flags;
        header.dwStyle = request.style;
        header.dwMergeParam = request.mergeParam;
        header.dwMaskParam = request.maskParam;
        WriteAll(&header, sizeof header);
        WriteAll(a.bits.data(), a.bits.size());
        WriteAll(b.bits.data(), b.bits.size());
        KrmServeReply reply{};
        ReadAll(&reply, sizeof reply);
        if (reply.dwMagic != KRM_SERVE_REPLY_MAGIC) throw ToolError(name_ + ": bad reply", 1);
        out->bits.resize(a.bits.size());
        // The pixels are read whatever nResult says; leaving them in the pipe would put the next
        // reply out of step.
        ReadAll(out->bits.data(), out->bits.size());
        return reply.nResult;
    }

private:
    // Called when a pipe fails or ends early. It closes the child's input before waiting, and
    // clears pid_ after a successful wait so the destructor does not wait again.
    [[noreturn]] void Died() {
        close(toServer_);
        toServer_ = -1;
        int status = 0;
        std::string how = "ended";
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) how = "ended with exit status " + std::to_string(WEXITSTATUS(status));
            if (WIFSIGNALED(status)) how = "was killed by signal " + std::to_string(WTERMSIG(status));
        }
        throw ToolError(name_ + " --serve " + how, 1);
    }

    void WriteAll(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // A pipe may accept only part of a large image, so the loop goes on from where the last
        // write stopped; an interrupted call is repeated.
        while (size > 0) {
            const ssize_t n = write(toServer_, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Died();
            p += n;
            size -= static_cast<size_t>(n);
        }
    }

    void ReadAll(void* data, size_t size) {
        uint8_t* p = static_cast<uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = read(fromServer_, p, size);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the child's output has closed before the expected bytes came, which
            // counts as its death just as an error does.
            if (n <= 0) Died();
            p += n;
            size -= static_cast<size_t>(n);
        }
    }

    std::string name_;
    pid_t pid_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
};

}  // namespace

std::unique_ptr<Engine> MakeBuiltinEngine() { return std::make_unique<BuiltinEngine>(); }

std::unique_ptr<Engine> MakeKrmEngine(const std::string& krmHost, const std::string& krm,
                                      const std::string& launcher, const std::string& prefix) {
    return std::make_unique<KrmEngine>(krmHost, krm, launcher, prefix);
}

}  // namespace preview
