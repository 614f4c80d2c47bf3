// The temporaries outputs are written under, what names them, and the signal
// handler that removes them: every temporary is registered the moment it is
// made, so that SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGPIPE (and the CPU and timer limits) remove it before the process dies of
// the signal. A run killed outright (SIGKILL) cannot clean up; its temporaries
// are named for what they are and locked while their run lives, so the next
// run for the same output removes them.
#ifndef QUORVANDINE_TOOLS_COMMON_TEMPORARIES_H
#define QUORVANDINE_TOOLS_COMMON_TEMPORARIES_H

#include <signal.h>

#include <functional>
#include <string>

namespace tool {

// "DIR/.BASE.quorvandine-partial-TAG": hidden, and named so that nobody takes it for
// the output itself (it does not end in the output's extension).
std::string TemporaryName(const std::string& dir, const std::string& base);

// A new temporary file or folder of that name, locked for as long as *lockFd stays
// open (the lock tells the next run this one is alive) and registered with the
// signal handler. Returns the slot; throws ToolError(2) naming path.
struct Temporary {
    std::string path;
    int slot = -1;
    int lockFd = -1;
};
Temporary MakeTemporaryFile(const std::string& dir, const std::string& base,
                            const std::string& path);
// A folder of frames named prefix<number>suffix, number at least digits wide.
Temporary MakeTemporaryFolder(const std::string& dir, const std::string& base,
                              const std::string& path, const std::string& prefix,
                              const std::string& suffix, int digits);

// Frame `number` may be made in the folder from now on: published before the file
// exists, so the handler looks for it.
void PublishFrame(int slot, int number);
// Removes the temporary now (not committed), unregisters it and drops the lock.
void RemoveTemporary(Temporary* t);
// The temporary is in place as the output: unregistered, lock dropped.
void ForgetTemporary(Temporary* t);

// Removes the temporaries for BASE in DIR that runs which have ended left behind
// (their lock is free): files, and folders holding only frames `isFrame` accepts.
// A folder whose commit was cut short (it keeps earlier frames aside) is left alone.
void RemoveLeftovers(const std::string& dir, const std::string& base,
                     const std::function<bool(const std::string&)>& isFrame);

// A section the handler does not cut through (making and registering a temporary, a
// commit): the cleanup signals are blocked in this thread, and a handler on another
// thread waits until the section ends. When a handler has already begun, the section
// never starts: this thread waits for the process to die of the signal.
class SignalBlock {
  public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

  private:
    sigset_t saved_;
};

// Removes every uncommitted temporary on the signals that end a process (above), then dies of the
// signal; a signal during a Commit waits for it to finish. Also ignores SIGXFSZ, so a file size
// limit is a reported write error. Installed once by main.
void InstallCleanup();

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_TEMPORARIES_H
