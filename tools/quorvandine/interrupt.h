// Interrupt callbacks for every format context, as fftools gives its own: a read
// or write told to stop ends at its next read or write (AVERROR_EXIT) instead of
// going on with a slow input or output. A clip's reading is stopped by its own
// flag when it is no longer wanted (scheduler.h), a clip's measurement by the flag of the thread
// that measures it; every context also stops once the run has given up.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_INTERRUPT_H
#define QUORVANDINE_TOOLS_QUORVANDINE_INTERRUPT_H

#include <atomic>

extern "C" {
#include <libavformat/avio.h>
}

namespace cli {

// Set once, when the run has failed and is unwinding; never cleared.
inline std::atomic<bool>& RunGivenUp() {
    static std::atomic<bool> given{false};
    return given;
}

// The flag of the work this thread does now (a clip being measured); null for none.
inline const std::atomic<bool>*& ThreadStopFlag() {
    static thread_local const std::atomic<bool>* flag = nullptr;
    return flag;
}

// For AVIOInterruptCB: opaque is the context's own flag, or null for none. The
// callback runs on the thread that reads or writes.
inline int StopRequested(void* own) {
    const auto* flag = static_cast<const std::atomic<bool>*>(own);
    const std::atomic<bool>* work = ThreadStopFlag();
    return RunGivenUp().load() || (flag != nullptr && flag->load()) ||
                   (work != nullptr && work->load())
               ? 1
               : 0;
}

inline AVIOInterruptCB InterruptOn(const std::atomic<bool>* own) {
    return AVIOInterruptCB{&StopRequested, const_cast<std::atomic<bool>*>(own)};
}

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_INTERRUPT_H
