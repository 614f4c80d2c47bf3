// The name of a frame sequence such as out/%04d.png: one %d or %0Nd in the file
// name (a % in the folder's name is just a character), frames numbered from 1.
// What a sequence writes, what counts as one of its frames, and whether two names
// can meet are all read from here.
#ifndef QUORVANDINE_TOOLS_COMMON_FRAME_PATTERN_H
#define QUORVANDINE_TOOLS_COMMON_FRAME_PATTERN_H

#include <cstdio>
#include <string>

namespace tool {

struct FramePattern {
    std::string dir;     // "." for a bare name
    std::string prefix;  // the file name before the number
    std::string suffix;  // and after it
    int digits = 0;      // %0Nd: at least N digits; %d: 0

    std::string Name(long number) const {
        char text[32];
        std::snprintf(text, sizeof text, "%0*ld", digits, number);
        return prefix + text + suffix;
    }
    // A name this pattern writes (0007.png for %04d, not 7.png); *number is its number.
    bool Matches(const std::string& name, long* number) const {
        if (name.size() < prefix.size() + suffix.size() + 1) return false;
        if (name.compare(0, prefix.size(), prefix) != 0) return false;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
        const std::string middle =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (middle.size() > 18) return false;
        for (char c : middle) {
            if (c < '0' || c > '9') return false;
        }
        *number = std::stol(middle);
        return Name(*number) == name;
    }
};

// Splits PATTERN; false when its file name has no %d or %0Nd (N 1 to 10), or more
// than one %.
inline bool ParseFramePattern(const std::string& pattern, FramePattern* out) {
    const size_t slash = pattern.rfind('/');
    const std::string base = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    out->dir = slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.substr(0, slash);
    const size_t percent = base.find('%');
    if (percent == std::string::npos) return false;
    size_t i = percent + 1;
    out->digits = 0;
    if (i < base.size() && base[i] == '0') {
        const size_t start = ++i;
        while (i < base.size() && base[i] >= '0' && base[i] <= '9') ++i;
        if (i == start || i - start > 2) return false;
        out->digits = std::stoi(base.substr(start, i - start));
        if (out->digits < 1 || out->digits > 10) return false;
    }
    if (i >= base.size() || base[i] != 'd' || base.find('%', i + 1) != std::string::npos) {
        return false;
    }
    out->prefix = base.substr(0, percent);
    out->suffix = base.substr(i + 1);
    return true;
}

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_FRAME_PATTERN_H
