// The C ABI of the core for the browser page and its tests: whole frames in
// wasm memory, laid out as qv_web_pitch says, and the transition frame out.
// One thread: the module has no threads of its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/box_transition.h"
#include "render/decoration.h"
#include "render/easing.h"
#include "render/frame_plan.h"

namespace {

bool PixelSizeOk(int32_t bytesPerPixel) {
    return bytesPerPixel >= 1 && bytesPerPixel <= qv::kMaxBytesPerPixel;
}

qv::FramePlan Plan(int32_t width, int32_t height, float progress, int32_t shrink) {
    return qv::PlanFrame(width, height, progress,
                         shrink != 0 ? qv::Direction::kShrink : qv::Direction::kGrow);
}

}  // namespace

extern "C" {

// Bytes between rows of a frame `width` pixels wide: the host's rounded rows
// for 3-byte pixels, packed rows otherwise (an RGBA picture as the browser
// gives it). 0 for a pixel size the core does not take.
int32_t qv_web_pitch(int32_t width, int32_t bytesPerPixel) {
    if (!PixelSizeOk(bytesPerPixel) || width < 0) return 0;
    if (bytesPerPixel == 3) return qv::FramePitch(width);
    return width * bytesPerPixel;
}

// Progress of frame i of a transition of n frames, eased (0 linear, 1 ease-in,
// 2 ease-out, 3 ease-in-out), as the join tool and the MLT transition work it out.
float qv_web_progress(int32_t i, int32_t n, int32_t easing) {
    if (easing < 0 || easing >= qv::kEasingCount) easing = 0;
    return qv::ProgressAt(i, n, static_cast<qv::Easing>(easing));
}

// The frame of clips a and b at `progress` into dst, all three width x height
// frames of qv_web_pitch(width, bytesPerPixel): clip a at 0 and below (and
// not-a-number), clip b at 1 and above, between them the box growing clip b
// in (shrink 0) or shrinking clip a out over clip b (shrink 1). Returns 1,
// or 0 having written nothing when the frame is outside the core's limits.
int32_t qv_web_compose(int32_t bytesPerPixel, uint8_t* dst, const uint8_t* a, const uint8_t* b,
                       int32_t width, int32_t height, float progress, int32_t shrink) {
    if (!PixelSizeOk(bytesPerPixel) || dst == nullptr || a == nullptr || b == nullptr) return 0;
    const size_t pitch = static_cast<size_t>(qv_web_pitch(width, bytesPerPixel));
    const qv::BoxRect empty = {0, 0, 0, 0};
    const qv::BoxFrame whole = {bytesPerPixel, dst, a, b, width, height, pitch};
    if (width < 0 || height < 0 || !qv::ComposeFits(whole, empty)) return 0;
    const qv::ComposeOptions one;  // one thread, no streaming stores
    const qv::FramePlan plan = Plan(width, height, progress, shrink);
    if (plan.endPoint) {
        qv::CopyRegion(dst, qv::ClipOf(plan.shown, a, b),
                       static_cast<size_t>(width) * bytesPerPixel, height, pitch, one);
        return 1;
    }
    const uint8_t* outer = qv::ClipOf(plan.outer, a, b);
    const uint8_t* inner = qv::ClipOf(plan.inner, a, b);
    const qv::BoxFrame frame = {bytesPerPixel, dst, outer, inner, width, height, pitch};
    return qv::ComposeBoxFrame(frame, plan.box, one);
}

// The decoration's styles: how many, and the name of style i (a C string in
// the module's memory).
int32_t qv_web_style_count() { return qv::kRingStyleCount; }
const char* qv_web_style_name(int32_t i) {
    return i >= 0 && i < qv::kRingStyleCount ? qv::kRingStyleNames[i] : nullptr;
}

// The ring around the box of the RGBA frame `out` (composed at `progress`
// by qv_web_compose): `ring` pixels wide (1 to 254), style i of the names
// above, blended toward colour 0xRRGGBB. The end points have no box, and
// ring 0 draws none. Returns 1, or 0 having written nothing (a bad
// argument, no scratch memory).
int32_t qv_web_decorate(uint8_t* out, int32_t width, int32_t height, float progress, int32_t shrink,
                        int32_t ring, int32_t style, uint32_t colour) {
    const size_t pitch = static_cast<size_t>(qv_web_pitch(width, 4));
    const qv::BoxFrame whole = {4, out, out, out, width, height, pitch};
    if (out == nullptr || width < 0 || height < 0 || !qv::ComposeFits(whole, {0, 0, 0, 0}) ||
        style < 0 || style >= qv::kRingStyleCount || ring < 0 || ring > qv::kMaxRing) {
        return 0;
    }
    if (ring == 0) return 1;
    const qv::FramePlan plan = Plan(width, height, progress, shrink);
    if (plan.endPoint) return 1;
    const qv::BoxRect box = plan.box;
    const qv::RingRegion region = qv::RingAround(box, ring, width, height);
    const size_t area = static_cast<size_t>(region.width) * static_cast<size_t>(region.height);
    uint8_t* block = static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(region.height) * pitch + 2 * area + 1));
    if (block == nullptr) return 0;
    const qv::RingScratch scratch = {block, block + static_cast<size_t>(region.height) * pitch,
                                     block + static_cast<size_t>(region.height) * pitch + area};
    qv::DecoratePacked(out, pitch, 4, width, height, box, ring, qv::kRingStyleBits[style],
                       colour & 0xFFFFFFu, scratch);
    std::free(block);
    return 1;
}

}  // extern "C"
