/*
 * Runs the effect engine for transition frames and contact sheet thumbnails.
 * TransitionFrames::Frame offers the two pictures to the sheet, if there is one, then renders the
 * eased frame and hands it to the scheduler. Both paths use RenderFrame, which throws on an engine
 * result other than 1. StartRow must come before Offer, which adds to the newest row.
 */
#include "tools/quorvandine/render_stage.h"

#include <cmath>

#include "tools/common/tool_error.h"

namespace cli {

void RenderFrame(Engine* engine, tool::EffectRequest request, uint32_t direction, float progress,
                 const Image& outgoing, const Image& incoming, Image* out,
                 const std::string& what) {
    // The request is a copy, so the job's own stays unchanged between frames.
    request.flags = direction;
    request.progress = progress;
    const int32_t result = engine->Render(request, outgoing, incoming, out);
    if (result != 1) {
        throw tool::ToolError(what + ": krDLLApplyEffect returned " + std::to_string(result), 1);
    }
}

void SheetMaker::StartRow(const std::string& heading) {
    rows_.push_back(SheetRow{heading + (job_.decorated ? "  (DECORATED)" : ""), {}});
}

void SheetMaker::Offer(int t, int n, uint32_t direction, const Image& outgoing,
                       const Image& incoming) {
    for (int k = 0; k < kSheetCells; ++k) {
        // With n = 31 a cell at progress 0.5 matches t = 15; with n = 1 every cell matches t = 0,
        // so one call can add several thumbnails.
        if (static_cast<int>(std::lround(kSheetProgress[k] * (n - 1))) != t) continue;
        // Uses the cell's own progress, without the job's easing.
        RenderFrame(engine_, job_.request, direction, kSheetProgress[k], outgoing, incoming, &out_,
                    "contact sheet");
        rows_.back().thumbs.push_back(SheetThumb(out_));
    }
}

TransitionFrames::TransitionFrames(const Job& job, Engine* engine, Scheduler* scheduler,
                                   SheetMaker* sheet, bool render)
    : job_(job),
      engine_(engine),
      scheduler_(scheduler),
      sheet_(sheet),
      render_(render),
      out_(job.picture.width, job.picture.height) {}

void TransitionFrames::Frame(int t, int n, uint32_t direction, const Image& outgoing,
                             const Image& incoming, int64_t pts) {
    if (sheet_ != nullptr) sheet_->Offer(t, n, direction, outgoing, incoming);
    if (!render_) return;
    RenderFrame(engine_, job_.request, direction, qv::ProgressAt(t, n, job_.easing), outgoing,
                incoming, &out_, "frame " + std::to_string(pts));
    scheduler_->Rendered(out_, pts);
}

}  // namespace cli
