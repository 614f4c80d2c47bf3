// Who renders a frame: the plug-in's code linked in (builtin), or the real
// Quorvandine.krm under Wine through krm-host.exe --serve (krm). Both get
// the same request and the output frame starts as a copy of clip A.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_ENGINE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_ENGINE_H

#include <cstdint>
#include <memory>
#include <string>

#include "tools/common/effect_request.h"
#include "tools/quorvandine/image.h"

namespace cli {

using tool::EffectRequest;

class Engine {
  public:
    virtual ~Engine() = default;
    // Renders into out (same size as a and b); returns krDLLApplyEffect's result.
    virtual int32_t Render(const EffectRequest& request, const Image& a, const Image& b,
                           Image* out) = 0;
};

std::unique_ptr<Engine> MakeBuiltinEngine();

// Starts krm-host.exe --serve PLUGIN under wine in the given prefix (the
// tool's own, never ~/.wine): through the build's cmake/wine-run.sh when
// launcher is not empty, else plain wine.
std::unique_ptr<Engine> MakeKrmEngine(const std::string& krmHost, const std::string& krm,
                                      const std::string& launcher, const std::string& prefix);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_ENGINE_H
