// The progress bar on standard error: frames done of the total, the rate, the
// time left, and what the job is doing now.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_PROGRESS_BAR_H
#define QUORVANDINE_TOOLS_QUORVANDINE_PROGRESS_BAR_H

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class ProgressBar {
  public:
    ProgressBar(bool enabled, int64_t total, const std::string& label);
    ~ProgressBar() { End(); }
    // What the job is doing now ("clip 3 of 20"), shown before the bar from the next update.
    void Stage(const std::string& stage);
    void Update(int64_t done);
    void End();

  private:
    bool enabled_;
    int64_t total_;
    std::string label_, stage_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_PROGRESS_BAR_H
