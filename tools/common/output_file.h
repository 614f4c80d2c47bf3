// Output files that never destroy what they were not asked to write.
#ifndef QUORVANDINE_TOOLS_COMMON_OUTPUT_FILE_H
#define QUORVANDINE_TOOLS_COMMON_OUTPUT_FILE_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

// A failure to report in one line: status 2 for a bad request (refused before any work), 1
// otherwise.
struct ToolError : std::runtime_error {
    ToolError(const std::string& msg, int status = 2);
    int status;
};

enum class Overwrite { kRefuse, kYes, kNever };  // no flag, -y, -n

class OutputFile {
public:
    static std::unique_ptr<OutputFile> Prepare(const std::string& path, Overwrite policy,
                                               const std::vector<std::string>& inputs,
                                               bool needsSeek);
    const std::string& WritePath() const { return write_; }
    bool IsDirect() const { return direct_; }
    void Commit();
    ~OutputFile();

private:
    std::string path_, write_;
    bool direct_ = false, committed_ = false;
};

class FrameSequence {
public:
    static std::unique_ptr<FrameSequence> Prepare(const std::string& pattern, Overwrite policy,
                                                  const std::vector<std::string>& inputs);
    std::string FramePath(int number) const;
    void Commit();
    ~FrameSequence();

private:
    std::string pattern_;
    int written_ = 0;
    bool committed_ = false;
    friend class OutputFileAccess;
};

void InstallCleanup();

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_OUTPUT_FILE_H
