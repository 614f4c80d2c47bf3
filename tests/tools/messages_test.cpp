// The tool's one-line messages: names shown as a terminal can take them, and
// failures for want of memory or threads named by what they happened on.
#include "tools/quorvandine/messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tools/common/tool_error.h"

namespace {

using cli::Naming;
using cli::Printable;

TEST(Printable, EscapesControlsAndBytesThatAreNotUtf8) {
    // (what a name holds, what a message shows of it)
    const std::pair<std::string, std::string> cases[] = {
        {"a.mkv", "a.mkv"},
        {"new\nline\t\r.mkv", "new\\nline\\t\\r.mkv"},
        {"\x1b[31mred\x07.mkv", "\\e[31mred\\x07.mkv"},
        {std::string("nul\0.mkv", 8), "nul\\x00.mkv"},
        {"\x7f", "\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},                              // a C1 control sequence introducer
        {"\xff\xd8\xff\xe0", "\\xff\\xd8\\xff\\xe0"},  // a JPEG's first bytes
        {"\xe9t\xe9", "\\xe9t\\xe9"},                  // Latin-1
        {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"cut\xe2\x82", "cut\\xe2\\x82"},              // cut short
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(Printable(text), shown) << shown;
}

TEST(Naming, FailuresOfMemoryAndThreadsNameWhatTheyHappenedOn) {
    auto failure = [](const std::function<void()>& f) -> std::pair<std::string, int> {
        try {
            Naming("-o x.mp4", f);
        } catch (const tool::ToolError& e) {
            return {e.what(), e.status};
        } catch (const std::exception& e) {
            return {std::string("other: ") + e.what(), -1};
        }
        return {"", 0};
    };
    EXPECT_EQ(failure([] { throw std::bad_alloc(); }),
              std::make_pair(std::string("-o x.mp4: out of memory"), 1));
    EXPECT_EQ(failure([] { throw tool::ToolError(cli::kOutOfMemory, 1); }),
              std::make_pair(std::string("-o x.mp4: out of memory"), 1));
    EXPECT_EQ(failure([] { throw std::system_error(EAGAIN, std::generic_category()); }),
              std::make_pair(std::string("-o x.mp4: cannot start a thread: ") +
                                 std::generic_category().message(EAGAIN),
                             1));
    // What names itself already passes as it is.
    EXPECT_EQ(failure([] { throw tool::ToolError("a.mkv: cannot open: No such file", 2); }),
              std::make_pair(std::string("a.mkv: cannot open: No such file"), 2));
    EXPECT_EQ(failure([] { throw std::runtime_error("x"); }),
              std::make_pair(std::string("other: x"), -1));
    EXPECT_EQ(failure([] {}), std::make_pair(std::string(), 0));
}

}  // namespace
