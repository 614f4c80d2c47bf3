// quorvandine.so: the box transition as a frei0r mixer2 plug-in, for MLT
// (melt, Kdenlive, Shotcut), GStreamer's frei0r-mixer-* elements and any
// other frei0r host.
//
// Input 1 is the outgoing clip (clip A), input 2 the incoming one (clip B).
// Frames are RGBA, 4 bytes per pixel, rows width * 4 bytes apart. The box,
// the composition and the scaling are the renderer's own, on 4-byte pixels
// (alpha travels with its pixel); the decoration is drawn by the same mask
// and merge routines as our stand-in KRM32 library.
//
// Host rules kept here: the plug-in has no global state; each instance owns
// its parameters and its scratch memory, allocated in f0r_construct, so
// f0r_update2 allocates nothing and instances run side by side on any
// threads. Bad parameter values are clamped or ignored; bad arguments
// (null instance or frames) make a call do nothing.
// frei0r.h declares the C entry points without a C++ guard of its own.
extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hostlib/krm32_standin.h"
#include "render/box_transition.h"
#include "render/cpu.h"

#define QV_F0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum ParamIndex {
    kParamProgress = 0,
    kParamDirection,
    kParamBorder,
    kParamStyle,
    kParamColor,
    kParamCount
};

// The scaler addresses rows with a 16-bit pitch: width * 4 < 65536.
constexpr unsigned kMaxWidth = 16383;
constexpr unsigned kMaxHeight = 65536;

const char* const kDirectionNames[] = {"grow", "shrink"};
const char* const kStyleNames[] = {"border", "soft", "shadow"};
const uint32_t kStyleBits[] = {KRM32_STYLE_HARD, KRM32_STYLE_SOFT, KRM32_STYLE_SHADOW};

struct Instance {
    int32_t width;
    int32_t height;
    size_t pitch;       // width * 4
    size_t frameBytes;  // pitch * height
    double progress;    // 0..1
    int direction;      // index into kDirectionNames
    double border;      // 0..KRM32_MAX_RING; whole pixels count
    int style;          // index into kStyleNames
    f0r_param_color_t color;
    // Scratch, allocated once: the composed frame of a decorated frame (also
    // the staging frame when the output shares memory with an input), and
    // the two masks.
    uint8_t* composed;
    uint8_t* boxMask;
    uint8_t* derivedMask;
};

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint32_t ColorByte(float c) {
    return static_cast<uint32_t>(std::lround(Clamp(static_cast<double>(c), 0.0, 1.0) * 255.0));
}

int FindName(const char* value, const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(value, names[i]) == 0) return i;
    }
    return -1;
}

void CopyFrame(uint8_t* out, const uint8_t* in, size_t n) {
    if (out != in) std::memmove(out, in, n);
}

// The undecorated frame into `out`: composed straight into it (in place
// over the outer clip, whose bands then stay as they are), or, when the
// output shares memory with a picture still to be read, composed aside and
// copied over.
void Compose(const Instance* inst, qv::BoxRect box, const uint8_t* outer, const uint8_t* inner,
             uint8_t* out) {
    const size_t n = inst->frameBytes;
    qv::BoxFrame frame = {4, out, outer, inner, inst->width, inst->height, inst->pitch};
    qv::ComposeOptions options;
    if (qv::SpansOverlap(out, n, inner, n) ||
        (out != outer && qv::SpansOverlap(out, n, outer, n))) {
        frame.dst = inst->composed;
        qv::ComposeBoxFrame(frame, box, options);
        std::memcpy(out, inst->composed, n);
        return;
    }
    options.stream = qv::RegionStreams(n, qv::CpuFlags());
    qv::ComposeBoxFrame(frame, box, options);
}

// The decoration over the composed frame in `out`: the box mask, the
// stand-in's mask routine and its merge on 4-byte pixels. No weight lies
// more than `ring` pixels from the box (the shadow is the box cast ring
// pixels down and right), and the chessboard distances inside a rectangle
// that holds the box are those of the whole frame, so the mask and the
// merge run on the box widened by the ring on every side: outside it the
// merge would copy the composed frame onto itself.
void Decorate(const Instance* inst, qv::BoxRect box, int32_t ring, uint8_t* out) {
    const int32_t left = box.boxLeft - ring > 0 ? box.boxLeft - ring : 0;
    const int32_t top = box.boxTop - ring > 0 ? box.boxTop - ring : 0;
    const int32_t right = box.boxRight + ring < inst->width ? box.boxRight + ring : inst->width;
    const int32_t bottom =
        box.boxBottom + ring < inst->height ? box.boxBottom + ring : inst->height;
    const int32_t width = right - left;
    const int32_t height = bottom - top;
    const size_t at = static_cast<size_t>(top) * inst->pitch + static_cast<size_t>(left) * 4;
    // The merge reads the composed pixels from a frame of its own.
    for (int32_t r = 0; r < height; ++r) {
        const size_t row = at + static_cast<size_t>(r) * inst->pitch;
        std::memcpy(inst->composed + row, out + row, static_cast<size_t>(width) * 4);
    }
    std::memset(inst->boxMask, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
    const size_t run = static_cast<size_t>(box.boxRight - box.boxLeft);
    if (run != 0) {
        for (int32_t r = box.boxTop; r < box.boxBottom; ++r) {
            std::memset(inst->boxMask + static_cast<size_t>(r - top) * static_cast<size_t>(width) +
                            static_cast<size_t>(box.boxLeft - left),
                        0xFF, run);
        }
    }
    krBuildMask(inst->boxMask, inst->derivedMask, width, height, static_cast<uint32_t>(ring),
                kStyleBits[inst->style], nullptr);
    // RGBA frames have red in byte 0, which the merge moves toward the
    // colour's top byte: 0x00RRGGBB.
    const uint32_t colour =
        ColorByte(inst->color.r) << 16 | ColorByte(inst->color.g) << 8 | ColorByte(inst->color.b);
    MergeRingPixels(out + at, inst->composed + at, inst->derivedMask, colour, width, height,
                    static_cast<int32_t>(inst->pitch), 4);
}

void Render(const Instance* inst, const uint8_t* in1, const uint8_t* in2, uint8_t* out) {
    const float p = static_cast<float>(inst->progress);
    const size_t n = inst->frameBytes;
    if (!(p > 0.0f)) {
        CopyFrame(out, in1, n);
        return;
    }
    if (p >= 1.0f) {
        CopyFrame(out, in2, n);
        return;
    }
    const bool grow = inst->direction == 0;
    const qv::BoxRect box = qv::ComputeBox(inst->width, inst->height, p,
                                           grow ? qv::Direction::kGrow : qv::Direction::kShrink);
    Compose(inst, box, grow ? in1 : in2, grow ? in2 : in1, out);
    const int32_t ring = static_cast<int32_t>(inst->border);
    if (ring != 0) Decorate(inst, box, ring, out);
}

}  // namespace

QV_F0R_EXPORT int f0r_init(void) { return 1; }

QV_F0R_EXPORT void f0r_deinit(void) {}

QV_F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    info->name = "quorvandine";
    info->author = "Quorvandine";
    info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 2;
    info->minor_version = 0;
    info->num_params = kParamCount;
    info->explanation =
        "A box centred in the frame grows with input 2 scaled into it (grow), or input 1 "
        "shrinks into the centre over input 2 (shrink)";
}

QV_F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (info == nullptr) return;
    switch (param_index) {
        case kParamProgress:
            info->name = "progress";
            info->type = F0R_PARAM_DOUBLE;
            info->explanation = "Position in the transition, 0 (input 1) to 1 (input 2)";
            break;
        case kParamDirection:
            info->name = "direction";
            info->type = F0R_PARAM_STRING;
            info->explanation = "grow: input 2 grows in a box; shrink: input 1 shrinks away";
            break;
        case kParamBorder:
            info->name = "border";
            info->type = F0R_PARAM_DOUBLE;
            info->explanation = "Width in pixels of the ring drawn around the box, 0 for none";
            break;
        case kParamStyle:
            info->name = "style";
            info->type = F0R_PARAM_STRING;
            info->explanation = "Ring style: border, soft or shadow";
            break;
        case kParamColor:
            info->name = "color";
            info->type = F0R_PARAM_COLOR;
            info->explanation = "Colour of the ring";
            break;
        default:
            break;
    }
}

QV_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight) return nullptr;
    Instance* inst = static_cast<Instance*>(std::calloc(1, sizeof(Instance)));
    if (inst == nullptr) return nullptr;
    inst->width = static_cast<int32_t>(width);
    inst->height = static_cast<int32_t>(height);
    inst->pitch = static_cast<size_t>(width) * 4;
    inst->frameBytes = inst->pitch * height;
    const size_t maskBytes = static_cast<size_t>(width) * height;
    inst->composed = static_cast<uint8_t*>(std::malloc(inst->frameBytes));
    inst->boxMask = static_cast<uint8_t*>(std::malloc(maskBytes));
    inst->derivedMask = static_cast<uint8_t*>(std::malloc(maskBytes));
    if (inst->composed == nullptr || inst->boxMask == nullptr || inst->derivedMask == nullptr) {
        std::free(inst->composed);
        std::free(inst->boxMask);
        std::free(inst->derivedMask);
        std::free(inst);
        return nullptr;
    }
    inst->progress = 0.0;
    inst->direction = 0;
    inst->border = 0.0;
    inst->style = 0;
    inst->color.r = 1.0f;
    inst->color.g = 1.0f;
    inst->color.b = 1.0f;
    return inst;
}

QV_F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
    Instance* inst = static_cast<Instance*>(instance);
    if (inst == nullptr) return;
    std::free(inst->composed);
    std::free(inst->boxMask);
    std::free(inst->derivedMask);
    std::free(inst);
}

QV_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,
                                       int param_index) {
    Instance* inst = static_cast<Instance*>(instance);
    if (inst == nullptr || param == nullptr) return;
    switch (param_index) {
        case kParamProgress: {
            const double v = *static_cast<const f0r_param_double*>(param);
            if (!std::isnan(v)) inst->progress = Clamp(v, 0.0, 1.0);
            break;
        }
        case kParamBorder: {
            const double v = *static_cast<const f0r_param_double*>(param);
            if (!std::isnan(v)) inst->border = Clamp(v, 0.0, KRM32_MAX_RING);
            break;
        }
        case kParamDirection:
        case kParamStyle: {
            const char* v = *static_cast<const f0r_param_string*>(param);
            if (v == nullptr) break;
            if (param_index == kParamDirection) {
                const int i = FindName(v, kDirectionNames, 2);
                if (i >= 0) inst->direction = i;
            } else {
                const int i = FindName(v, kStyleNames, 3);
                if (i >= 0) inst->style = i;
            }
            break;
        }
        case kParamColor: {
            const f0r_param_color_t* v = static_cast<const f0r_param_color_t*>(param);
            // Each channel on its own: not-a-number keeps the channel.
            if (!std::isnan(v->r)) inst->color.r = static_cast<float>(Clamp(v->r, 0.0, 1.0));
            if (!std::isnan(v->g)) inst->color.g = static_cast<float>(Clamp(v->g, 0.0, 1.0));
            if (!std::isnan(v->b)) inst->color.b = static_cast<float>(Clamp(v->b, 0.0, 1.0));
            break;
        }
        default:
            break;
    }
}

QV_F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                       int param_index) {
    const Instance* inst = static_cast<const Instance*>(instance);
    if (inst == nullptr || param == nullptr) return;
    switch (param_index) {
        case kParamProgress:
            *static_cast<f0r_param_double*>(param) = inst->progress;
            break;
        case kParamBorder:
            *static_cast<f0r_param_double*>(param) = inst->border;
            break;
        case kParamDirection:
            *static_cast<const char**>(param) = kDirectionNames[inst->direction];
            break;
        case kParamStyle:
            *static_cast<const char**>(param) = kStyleNames[inst->style];
            break;
        case kParamColor:
            *static_cast<f0r_param_color_t*>(param) = inst->color;
            break;
        default:
            break;
    }
}

QV_F0R_EXPORT void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                               const uint32_t* inframe2, const uint32_t* /*inframe3*/,
                               uint32_t* outframe) {
    const Instance* inst = static_cast<const Instance*>(instance);
    if (inst == nullptr || inframe1 == nullptr || inframe2 == nullptr || outframe == nullptr) {
        return;
    }
    Render(inst, reinterpret_cast<const uint8_t*>(inframe1),
           reinterpret_cast<const uint8_t*>(inframe2), reinterpret_cast<uint8_t*>(outframe));
}

// A mixer is driven through f0r_update2; a host that calls the one-input
// form gets input 1 for both.
QV_F0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                              uint32_t* outframe) {
    f0r_update2(instance, time, inframe, inframe, nullptr, outframe);
}
