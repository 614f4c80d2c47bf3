// FFmpeg's error codes as text, for one-line messages.
#ifndef QUORVANDINE_TOOLS_COMMON_FF_ERROR_H
#define QUORVANDINE_TOOLS_COMMON_FF_ERROR_H

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace tool {

inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_FF_ERROR_H
