// How the tools fail: one line, and the exit status that goes with it.
#ifndef QUORVANDINE_TOOLS_COMMON_TOOL_ERROR_H
#define QUORVANDINE_TOOLS_COMMON_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace tool {

// A failure to report in one line: status 2 for a bad request (refused before any
// work), 1 otherwise.
struct ToolError : std::runtime_error {
    ToolError(const std::string& msg, int status = 2);
    int status;
};

// strerror(err) as a std::string, safe to call from any thread.
std::string ErrnoText(int err);

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_TOOL_ERROR_H
