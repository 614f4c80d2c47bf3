// Every picture conversion the tool makes goes through one scale filter.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_SCALE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_SCALE_H

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace cli {

// Every picture conversion the tool makes: scale to "W:H" (empty: the same
// size) with one set of flags (bicubic, full chroma, and exact rounding into
// YUV), YUV read in matrix `in` and written in matrix `out` at TV range (null:
// RGB on that side, or the frame's own tags), on `threads` slices of rows
// (swscale's slices give the same bytes on any number with these flags), making
// pictures of format `to`.
std::string ScaleFilter(const std::string& size, const char* in, const char* out, AVPixelFormat to,
                        int threads);
// The threads a conversion to or from width x height pictures takes: as many
// as the plug-in takes for a 24-bit frame of that size (--threads).
int ScaleThreads(int width, int height);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_SCALE_H
