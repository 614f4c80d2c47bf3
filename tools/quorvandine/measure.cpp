/*
 * Measures the clips on up to eight threads that share one counter, each taking the next index
 * until it reaches the end of the list or the refused limit. A failure is kept in its clip's own
 * slot, and after the joins the lowest-numbered one is rethrown on the calling thread.
 */
#include "tools/quorvandine/measure.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "tools/quorvandine/interrupt.h"
#include "tools/quorvandine/messages.h"

namespace cli {

std::vector<std::unique_ptr<Clip>> MeasureClips(const Inputs& inputs, const Settings& s) {
    std::vector<std::unique_ptr<Clip>> clips(inputs.clips.size());
    if (inputs.clips.empty()) {
        const int w = s.width > 0 ? s.width : 640, h = s.height > 0 ? s.height : 360;
        clips.push_back(Clip::Builtin(0, w, h));
        clips.push_back(Clip::Builtin(1, w, h));
        return clips;
    }
    std::vector<std::exception_ptr> errors(clips.size());
    std::vector<std::atomic<bool>> stops(clips.size());
    std::atomic<size_t> next{0}, refused{clips.size()};
    std::mutex refusing;
    auto measure = [&] {
        for (size_t k; (k = next++) < clips.size() && k < refused;) {
            ThreadStopFlag() = &stops[k];
            try {
                Naming(inputs.clips[k].name,
                       [&] { clips[k] = Clip::Open(inputs.clips[k].path, inputs.clips[k].name); });
            } catch (...) {
                errors[k] = std::current_exception();
                std::lock_guard<std::mutex> lock(refusing);
                // With clip 5 refused, 6 onwards are stopped while 0 to 4 run on, as one of them
                // may still fail; if clip 2 then does, refused drops to 2.
                if (k < refused) {
                    refused = k;
                    for (size_t later = k + 1; later < clips.size(); ++later) stops[later] = true;
                }
            }
            // Cleared because measure can run on the calling thread, whose flag would otherwise
            // point into stops after this function returns.
            ThreadStopFlag() = nullptr;
        }
    };
    std::vector<std::thread> workers;
    try {
        for (size_t i = 0; i < std::min<size_t>(8, clips.size()); ++i) {
            workers.emplace_back(measure);
        }
    } catch (const std::system_error&) {
        if (workers.empty()) measure();  // the clips are measured on this thread alone
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
    return clips;
}

}  // namespace cli
