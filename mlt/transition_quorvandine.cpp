// SPDX-License-Identifier: LGPL-2.1-or-later
//
// The box transition as a native MLT 7 transition, `quorvandine`, for melt,
// Kdenlive and any other MLT application (registered in mlt/factory.c).
//
// Progress follows the transition's length (frame i of the N frames from
// `in` to `out`, as MLT counts a transition's position and length),
// reaching clip B exactly on the last frame: i / (N - 1), eased. A
// `progress` property, keyframed with MLT's animation syntax, overrides it
// where its value is 0 or more. The whole frame is composed in one call,
// its rows cut into slices that MLT's slice threads write, so no `threads`
// setting changes a byte. Frames are taken in the format the consumer asks
// for where the renderer has a road for it (rgb, rgba, yuv422, yuv420p);
// other formats, and odd sizes in YUV, go through yuv422 or rgb.
#include <framework/mlt.h>

#include <cstring>

#include "mlt/picture.h"
#include "mlt/settings.h"
#include "render/frame_plan.h"

namespace {

struct FrameFormat {
    qvmlt::Layout layout;
    mlt_image_format format;
};

// The format asked for where the renderer composes it as it is; else the
// nearest one it does. Both clips are asked for that one format, the one
// the consumer asked for wherever the renderer can: a producer's picture
// then depends on the request alone, never on which frame asked first.
FrameFormat ChooseFormat(mlt_image_format asked, int width, int height) {
    const FrameFormat rgb = {qvmlt::Layout::kRgb, mlt_image_rgb};
    const FrameFormat yuv422 = {qvmlt::Layout::kYuv422, mlt_image_yuv422};
    switch (asked) {
        case mlt_image_rgb:
            return rgb;
        case mlt_image_rgba:
            return {qvmlt::Layout::kRgba, mlt_image_rgba};
        case mlt_image_yuv420p:
            if (qvmlt::CanCompose(qvmlt::Layout::kYuv420p, width, height)) {
                return {qvmlt::Layout::kYuv420p, mlt_image_yuv420p};
            }
            break;
        default:
            break;
    }
    return qvmlt::CanCompose(qvmlt::Layout::kYuv422, width, height) ? yuv422 : rgb;
}

// The frame's place in the transition and the transition's length, as
// MLT counts them. An always-active transition (length 0) spans the
// frame's clip, as mlt_transition_get_progress takes it.
void PlaceOf(mlt_transition transition, mlt_frame frame, int* position, int* length) {
    mlt_position at = mlt_transition_get_position(transition, frame);
    mlt_position frames = mlt_transition_get_length(transition);
    mlt_producer clip = frames == 0 ? mlt_frame_get_original_producer(frame) : nullptr;
    if (clip != nullptr) {
        at = mlt_frame_get_position(frame) - mlt_producer_get_in(clip);
        frames = mlt_producer_get_out(clip) - mlt_producer_get_in(clip) + 1;
    }
    *position = static_cast<int>(at);
    *length = static_cast<int>(frames);
}

// How many frames before this one the clip it comes from began, or -1 for
// a frame of no clip (a playlist's blank).
int SinceClipStart(mlt_frame frame) {
    const mlt_properties p = MLT_FRAME_PROPERTIES(frame);
    mlt_producer clip = mlt_frame_get_original_producer(frame);
    if (clip == nullptr || mlt_properties_get_int(p, "test_image") != 0 ||
        !mlt_properties_exists(p, "original_position")) {
        return -1;
    }
    return static_cast<int>(mlt_properties_get_position(p, "original_position") -
                            mlt_producer_get_in(clip));
}

// Whether clip A is the one that comes in: it starts inside the transition
// (at `position` frames from its in point or later) and clip B does not.
// A Kdenlive same-track mix lays its clips out so: the second clip of a cut
// starts at the mix's in point, on whichever of the track's two playlists
// it went to, which is the first one on every other cut. Clips that both
// start inside, or neither, leave the tracks as they are.
bool IncomingOnA(mlt_frame a_frame, mlt_frame b_frame, int position) {
    const int a = SinceClipStart(a_frame);
    const int b = SinceClipStart(b_frame);
    return a >= 0 && a <= position && !(b >= 0 && b <= position);
}

qvmlt::Settings FrameSettings(mlt_transition transition, mlt_frame frame, mlt_frame b_frame) {
    int position = 0;
    int length = 0;
    PlaceOf(transition, frame, &position, &length);
    // Animated properties cache their parsed keyframes: one reader at a time.
    mlt_service_lock(MLT_TRANSITION_SERVICE(transition));
    qvmlt::Settings s =
        qvmlt::ReadSettings(MLT_TRANSITION_PROPERTIES(transition), position, length);
    mlt_service_unlock(MLT_TRANSITION_SERVICE(transition));
    if (s.autoReverse && IncomingOnA(frame, b_frame, position)) s.reverse = !s.reverse;
    const int colorspace = mlt_properties_get_int(MLT_FRAME_PROPERTIES(frame), "colorspace");
    s.decoration.bt709 =
        colorspace != 0
            ? colorspace == 709
            : mlt_service_profile(MLT_TRANSITION_SERVICE(transition))->colorspace == 709;
    return s;
}

// The picture of one clip, in the format and size chosen.
int PictureOf(mlt_service transition, mlt_frame frame, FrameFormat f, int width, int height,
              uint8_t** image) {
    mlt_image_format format = f.format;
    int w = width;
    int h = height;
    if (mlt_frame_get_image(frame, image, &format, &w, &h, 0) != 0 || *image == nullptr) {
        return 1;
    }
    if (format != f.format || w != width || h != height) {
        mlt_log_error(transition, "a clip's picture is %dx%d %s, not %dx%d %s\n", w, h,
                      mlt_image_format_name(format), width, height,
                      mlt_image_format_name(f.format));
        return 1;
    }
    return 0;
}

// Hands a finished picture to the a frame, which the consumer reads. Only
// now: the a frame's own picture, read until then, goes with it.
void SetPicture(mlt_frame a_frame, uint8_t* dst, size_t bytes) {
    mlt_frame_set_image(a_frame, dst, static_cast<int>(bytes), mlt_pool_release);
    // The clips' own alpha masks no longer describe the picture.
    mlt_frame_set_alpha(a_frame, nullptr, 0, nullptr);
}

int GetImage(mlt_frame a_frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
             int writable) {
    mlt_frame b_frame = mlt_frame_pop_frame(a_frame);
    mlt_transition transition = static_cast<mlt_transition>(mlt_frame_pop_service(a_frame));
    const qvmlt::Settings s = FrameSettings(transition, a_frame, b_frame);
    mlt_frame outgoing = s.reverse ? b_frame : a_frame;
    mlt_frame incoming = s.reverse ? a_frame : b_frame;
    const qv::FramePlan plan = qv::PlanFrame(*width, *height, s.progress, s.direction);
    if (plan.endPoint && qv::ClipOf(plan.shown, outgoing, incoming) == a_frame) {
        return mlt_frame_get_image(a_frame, image, format, width, height, writable);
    }
    const FrameFormat f = ChooseFormat(*format, *width, *height);
    uint8_t* a_image = nullptr;
    uint8_t* b_image = nullptr;
    mlt_service service = MLT_TRANSITION_SERVICE(transition);
    if (PictureOf(service, a_frame, f, *width, *height, &a_image) ||
        PictureOf(service, b_frame, f, *width, *height, &b_image)) {
        return 1;
    }
    const size_t bytes = qvmlt::PictureBytes(f.layout, *width, *height);
    // The picture is made anew: the frames' own stay as they are, and the
    // renderer reads both clips while it writes.
    uint8_t* dst = static_cast<uint8_t*>(mlt_pool_alloc(static_cast<int>(bytes)));
    if (dst == nullptr) return 1;
    if (plan.endPoint) {
        // An end point shown from clip B.
        std::memcpy(dst, b_image, bytes);
    } else {
        const uint8_t* out_image = outgoing == a_frame ? a_image : b_image;
        const uint8_t* in_image = outgoing == a_frame ? b_image : a_image;
        const qvmlt::Composition c = {f.layout,
                                      *width,
                                      *height,
                                      dst,
                                      qv::ClipOf(plan.outer, out_image, in_image),
                                      qv::ClipOf(plan.inner, out_image, in_image),
                                      plan.box,
                                      s.decoration,
                                      s.slices};
        if (!qvmlt::ComposePicture(c)) {
            mlt_log_error(service, "cannot compose a %dx%d %s picture\n", *width, *height,
                          mlt_image_format_name(f.format));
            mlt_pool_release(dst);
            return 1;
        }
    }
    SetPicture(a_frame, dst, bytes);
    *image = dst;
    *format = f.format;
    return 0;
}

mlt_frame Process(mlt_transition transition, mlt_frame a_frame, mlt_frame b_frame) {
    mlt_frame_push_service(a_frame, transition);
    mlt_frame_push_frame(a_frame, b_frame);
    mlt_frame_push_get_image(a_frame, GetImage);
    return a_frame;
}

}  // namespace

extern "C" mlt_transition transition_quorvandine_init(mlt_profile /*profile*/,
                                                      mlt_service_type /*type*/, const char* /*id*/,
                                                      char* /*arg*/) {
    mlt_transition transition = mlt_transition_new();
    if (transition == nullptr) return nullptr;
    transition->process = Process;
    mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
    mlt_properties_set(properties, "direction", "grow");
    mlt_properties_set_int(properties, "border", 0);
    mlt_properties_set(properties, "style", "border");
    mlt_properties_set(properties, "color", "#ffffff");
    mlt_properties_set(properties, "easing", "linear");
    mlt_properties_set_int(properties, "reverse", 0);
    mlt_properties_set_int(properties, "auto_reverse", 0);
    // A video transition only: MLT mixes no sound through it.
    mlt_properties_set_int(properties, "_transition_type", 1);
    return transition;
}
