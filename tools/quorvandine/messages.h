// The tool's one-line messages: what they show of names (a clip list can name
// anything, escape sequences too), and failures for want of memory or threads,
// which know nothing of where they happened, named by the clip or output they
// happened on.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_MESSAGES_H
#define QUORVANDINE_TOOLS_QUORVANDINE_MESSAGES_H

#include <cstddef>
#include <functional>
#include <string>

namespace cli {

// The bytes of the UTF-8 character at text[i] (1 for ASCII), or 0 where the
// text is not UTF-8 (a stray, overlong or cut-short sequence, a surrogate).
size_t Utf8Length(const std::string& text, size_t i);

// The text as it can go to a terminal: control characters (C0, DEL and C1) and
// bytes that are not UTF-8 as \n, \t, \r, \e or \xNN; the rest as it is.
std::string Printable(const std::string& text);

// "quorvandine: TEXT" on stderr, TEXT made Printable.
void Say(const std::string& text);

// Seconds as people write them: three significant digits, never an exponent
// ("4000 s", "1.5 s", "0.48 s", "0.004 s").
std::string SecondsText(double seconds);

// The message of a failure of memory that names nothing (NewFrame's and the like).
extern const char kOutOfMemory[];

// Runs f; std::bad_alloc, a ToolError of kOutOfMemory and std::system_error (a
// thread that cannot start) come out as ToolError(1) "WHAT: out of memory" or
// "WHAT: cannot start a thread: REASON". Other failures pass as they are.
void Naming(const std::string& what, const std::function<void()>& f);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_MESSAGES_H
