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
#include "tools/quorvandine/krm_pieces.h"

namespace cli {

class Engine {
  public:
    virtual ~Engine() = default;
    // Renders into out (same size as a and b); returns krDLLApplyEffect's result.
    virtual int32_t Render(const tool::EffectRequest& request, const Image& a, const Image& b,
                           Image* out) = 0;
};

std::unique_ptr<Engine> MakeBuiltinEngine();

// Starts krm-host.exe --serve PLUGIN under the wine found on PATH, in the tool's own
// prefix (made on first use, one run at a time): WINEARCH=win32, no debugger, no
// crash dialog, no display, no WINEPATH (a missing DLL fails to load).
std::unique_ptr<Engine> MakeKrmEngine(const KrmPieces& pieces);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_ENGINE_H
