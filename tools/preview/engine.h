// Who renders a frame: the plug-in's code linked in (builtin), or the real
// Quorvandine.krm under Wine through krm-host.exe --serve (krm). Both get
// the same request and the output frame starts as a copy of clip A.
#ifndef QUORVANDINE_TOOLS_PREVIEW_ENGINE_H
#define QUORVANDINE_TOOLS_PREVIEW_ENGINE_H

#include <cstdint>
#include <memory>
#include <string>

#include "tools/preview/image.h"

namespace preview {

struct FrameRequest {
    int left = 0, top = 0, width = 0, height = 0;  // the region
    float progress = 0.0f;
    uint32_t flags = 0;  // direction bit
    uint32_t style = 0;
    uint32_t mergeParam = 0;
    uint32_t maskParam = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // Renders into out (same size as a and b); returns krDLLApplyEffect's result.
    virtual int32_t Render(const FrameRequest& request, const Image& a, const Image& b,
                           Image* out) = 0;
};

std::unique_ptr<Engine> MakeBuiltinEngine();

// Starts krm-host.exe --serve PLUGIN under Wine: through the build's
// cmake/wine-run.sh and prefix when launcher is not empty, else plain wine.
std::unique_ptr<Engine> MakeKrmEngine(const std::string& krmHost, const std::string& krm,
                                      const std::string& launcher, const std::string& prefix);

}  // namespace preview

#endif  // QUORVANDINE_TOOLS_PREVIEW_ENGINE_H
