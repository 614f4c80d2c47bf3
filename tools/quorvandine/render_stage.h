// The render stage: every transition frame through the engine, for the outputs
// (handed to the scheduler's encode stage) and for the contact sheet, whose cells are
// rendered at their exact progress from the pictures of the frame nearest it
// and kept small.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_RENDER_STAGE_H
#define QUORVANDINE_TOOLS_QUORVANDINE_RENDER_STAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/effect_request.h"
#include "tools/quorvandine/engine.h"
#include "tools/quorvandine/image.h"
#include "tools/quorvandine/job.h"
#include "tools/quorvandine/scheduler.h"
#include "tools/quorvandine/sheet.h"
#include "tools/quorvandine/sinks.h"

namespace cli {

// A transition frame rendered by the engine; a refusal ends the run.
void RenderFrame(Engine* engine, tool::EffectRequest request, uint32_t direction, float progress,
                 const Image& outgoing, const Image& incoming, Image* out, const std::string& what);

// The contact sheet's rows.
class SheetMaker {
  public:
    SheetMaker(const Job& job, Engine* engine) : job_(job), engine_(engine) {}
    void StartRow(const std::string& heading);
    // Frame t of a transition of n frames.
    void Offer(int t, int n, uint32_t direction, const Image& outgoing, const Image& incoming);
    void Write(PngFile* sheet) const { sheet->Write(DrawSheet(rows_)); }

  private:
    const Job& job_;
    Engine* engine_;
    std::vector<SheetRow> rows_;
    Image out_;
};

// What a run does with each transition frame: offers it to the contact sheet,
// and renders and encodes it when the run has outputs.
class TransitionFrames {
  public:
    TransitionFrames(const Job& job, Engine* engine, Scheduler* scheduler, SheetMaker* sheet,
                     bool render);
    void StartRow(const std::string& heading) {
        if (sheet_ != nullptr) sheet_->StartRow(heading);
    }
    // Frame t of a transition of n frames, output frame pts.
    void Frame(int t, int n, uint32_t direction, const Image& outgoing, const Image& incoming,
               int64_t pts);

  private:
    const Job& job_;
    Engine* engine_;
    Scheduler* scheduler_;
    SheetMaker* sheet_;
    bool render_;
    Image out_;
};

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_RENDER_STAGE_H
