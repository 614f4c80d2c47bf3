/*
 * Draws a one-line text bar on standard error, rewriting it in place with a carriage return.
 * Update drops calls that come too soon after the last drawing, and End finishes the line with a
 * newline only if something was drawn.
 */
#include "tools/quorvandine/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace cli {

ProgressBar::ProgressBar(bool enabled, int64_t total, const std::string& label)
    : enabled_(enabled), total_(total), label_(label.empty() ? "" : label + " ") {
    start_ = std::chrono::steady_clock::now();
}

void ProgressBar::Stage(const std::string& stage) {
    stage_ = stage.empty() ? "" : stage + " ";
    // Forgets the last drawing's time, so the 100 ms limit doesn't hold back the new stage's text.
    last_ = {};
}

void ProgressBar::Update(int64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The final count passes the limit, so the finished bar is drawn.
    if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = fps > 0 && total_ > done ? static_cast<double>(total_ - done) / fps : 0.0;
    const int width = 30;
    // 50 of 200 gives 50 * 30 / 200 = 7 marks; a zero total gives a full bar instead of a division
    // by zero.
    const int filled =
        total_ > 0 ? static_cast<int>(std::min<int64_t>(done, total_) * width / total_) : width;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::fprintf(stderr, "\r%s%s[%s] %lld/%lld frames  %5.1f fps  %d:%02d left ", label_.c_str(),
                 stage_.c_str(), bar.c_str(), static_cast<long long>(done),
                 static_cast<long long>(total_), fps, static_cast<int>(left) / 60,
                 static_cast<int>(left) % 60);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::End() {
    if (shown_) std::fputs("\n", stderr);
    shown_ = false;
}

}  // namespace cli
