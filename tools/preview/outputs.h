// Output files. Each is written under a temporary name in its own directory
// and renamed into place only when every output is complete; on any failure
// (or SIGINT/SIGTERM) the temporary files are removed, so no half-written
// output is ever left behind.
#ifndef QUORVANDINE_TOOLS_PREVIEW_OUTPUTS_H
#define QUORVANDINE_TOOLS_PREVIEW_OUTPUTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/preview/image.h"

namespace preview {

// Removes every temporary file and directory still registered; installed
// for SIGINT and SIGTERM by InstallCleanup, and called on every error path.
void RemoveTemporaries();
void InstallCleanup();

struct VideoRate {
    int num = 25;  // frames per second as num / den
    int den = 1;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const Image& frame) = 0;
    // Completes the temporary output (trailer, close).
    virtual void Finish() = 0;
    // Renames it into place.
    virtual void Commit() = 0;
};

// The kind of output a name asks for, from its extension; throws ToolError
// naming the option for an unknown kind or a bad .png pattern.
enum class OutputKind { kMp4, kGif, kPngSequence };
OutputKind KindOfOutput(const std::string& path);

// note receives one-line remarks for the user (an odd size padded for H.264).
std::unique_ptr<Sink> OpenSink(const std::string& path, int width, int height, VideoRate rate,
                               std::string* note);

// All frames back to back, each height rows of 3 * width bytes (no row
// padding), blue green red, top row first.
std::unique_ptr<Sink> OpenRawSink(const std::string& path);

// One PNG picture (the contact sheet): the temporary file is made at once,
// so an unwritable name fails before any rendering; Write encodes it.
std::unique_ptr<Sink> OpenPngFile(const std::string& path);

// Scales a picture with swscale's area filter (for the contact sheet).
Image Shrink(const Image& image, int width, int height);

}  // namespace preview

#endif  // QUORVANDINE_TOOLS_PREVIEW_OUTPUTS_H
