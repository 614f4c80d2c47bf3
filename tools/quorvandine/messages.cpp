/*
 * Formats the tool's one-line messages and gives nameless failures a name. Say passes its text
 * through Printable, which walks the string and asks Utf8Length whether the bytes at each position
 * may stand as they are. Naming runs a piece of work and rethrows what says nothing of where it
 * happened; it knows a nameless ToolError by comparing its text with kOutOfMemory, so whoever
 * throws one must use that constant alone.
 */
#include "tools/quorvandine/messages.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>

#include "tools/common/tool_error.h"

namespace cli {

const char kOutOfMemory[] = "out of memory";

size_t Utf8Length(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    const size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    // n is at least 2 here, so this byte exists. It tells what the lead byte alone cannot: E0 80
    // 80 would spell U+0000 in three bytes, ED A0 80 a surrogate.
    const unsigned char d = static_cast<unsigned char>(text[i + 1]);
    if ((c == 0xE0 && d < 0xA0) || (c == 0xF0 && d < 0x90)) return 0;    // overlong
    if ((c == 0xED && d >= 0xA0) || (c == 0xF4 && d >= 0x90)) return 0;  // surrogates, > U+10FFFF
    return n;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A character of two bytes or more, but for the C1 controls (U+0080 to U+009F).
        const bool c1 =
            c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // A length of 0 sends only this one byte on to be escaped, so a broken sequence cannot
        // swallow the good character after it.
        if (const size_t n = c >= 0x80 && !c1 ? Utf8Length(text, i) : 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        char escaped[8];
        if (c == '\n' || c == '\t' || c == '\r' || c == 0x1B) {
            std::snprintf(escaped, sizeof escaped, "\\%c",
                          c == '\n'   ? 'n'
                          : c == '\t' ? 't'
                          : c == '\r' ? 'r'
                                      : 'e');
        } else {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        }
        out += escaped;
        ++i;
    }
    return out;
}

void Say(const std::string& text) {
    std::fprintf(stderr, "quorvandine: %s\n", Printable(text).c_str());
}

// Seconds as people write them: three significant digits, never an exponent
// (4000 s, 1.5 s, 0.48 s, 0.004 s).
std::string SecondsText(double s) {
    int decimals = 0;
    // One decimal for each power of ten the value falls below: 1.5 is under 100 and 10, so "1.50";
    // 0.48 is under 1 too, so "0.480". Zero takes none.
    for (double big = 100.0; decimals < 9 && std::fabs(s) < big && s != 0.0; big /= 10.0) {
        ++decimals;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, s);
    std::string t = text;
    // Zeros are trimmed only after a point; otherwise 4000 would become 4.
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    return t + " s";
}

void Naming(const std::string& what, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::bad_alloc&) {
        throw tool::ToolError(what + ": " + kOutOfMemory, 1);
    } catch (const std::system_error& e) {
        throw tool::ToolError(what + ": cannot start a thread: " + e.code().message(), 1);
    } catch (const tool::ToolError& e) {
        if (std::string(e.what()) != kOutOfMemory) throw;
        throw tool::ToolError(what + ": " + kOutOfMemory, 1);
    }
}

}  // namespace cli
