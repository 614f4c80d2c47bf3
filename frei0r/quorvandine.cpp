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
// its parameters and its scratch memory. One instance may be called from
// several threads at once (MLT's `threads` on a frei0r transition builds
// one instance at height / N and calls f0r_update2 for the N strips of a
// frame at the same time): each call that needs scratch (a decorated frame,
// or one whose output shares memory with an input) takes a set of its own
// from the instance's free list, so no two calls share a byte of it. The
// first set is allocated in f0r_construct, so a host that calls from one
// thread at a time never makes f0r_update2 allocate; a call that finds
// every set busy allocates one more, kept for the next calls. Bad
// parameter values are clamped or ignored; bad arguments (null instance or
// frames) make a call do nothing.
// frei0r.h declares the C entry points without a C++ guard of its own.
extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "render/box_transition.h"
#include "render/decoration.h"
#include "render/frame_plan.h"

#define QV_F0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The scaler addresses rows with a 16-bit pitch: width * 4 < 65536.
constexpr unsigned kMaxWidth = 16383;
constexpr unsigned kMaxHeight = 65536;

const char* const kDirectionNames[] = {"grow", "shrink"};

// What one call works in: the composed frame of a decorated frame (also the
// staging frame when the output shares memory with an input), and the two
// masks.
struct Scratch {
    qv::RingScratch ring;  // whole-frame sized: composed, and both masks
    Scratch* next;         // in the instance's free list
};

struct Instance {
    int32_t width;
    int32_t height;
    size_t pitch;       // width * 4
    size_t frameBytes;  // pitch * height
    double progress;    // 0..1
    int direction;      // index into kDirectionNames
    double border;      // 0..qv::kMaxRing; whole pixels count
    int style;          // index into qv::kRingStyleNames
    f0r_param_color_t color;
    std::mutex lock;  // guards `spare`
    Scratch* spare;   // scratch sets no call is using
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

void FreeScratch(Scratch* s) {
    if (s == nullptr) return;
    std::free(s->ring.composed);
    std::free(s->ring.boxMask);
    std::free(s->ring.weights);
    std::free(s);
}

Scratch* NewScratch(const Instance* inst) {
    Scratch* s = static_cast<Scratch*>(std::calloc(1, sizeof(Scratch)));
    if (s == nullptr) return nullptr;
    const size_t maskBytes = static_cast<size_t>(inst->width) * static_cast<size_t>(inst->height);
    s->ring.composed = static_cast<uint8_t*>(std::malloc(inst->frameBytes));
    s->ring.boxMask = static_cast<uint8_t*>(std::malloc(maskBytes));
    s->ring.weights = static_cast<uint8_t*>(std::malloc(maskBytes));
    if (s->ring.composed == nullptr || s->ring.boxMask == nullptr || s->ring.weights == nullptr) {
        FreeScratch(s);
        return nullptr;
    }
    return s;
}

// A scratch set for this call alone: a spare one, or a new one when every
// set is in use by calls on other threads.
Scratch* TakeScratch(Instance* inst) {
    {
        std::lock_guard<std::mutex> hold(inst->lock);
        Scratch* s = inst->spare;
        if (s != nullptr) {
            inst->spare = s->next;
            return s;
        }
    }
    return NewScratch(inst);
}

void GiveBack(Instance* inst, Scratch* s) {
    std::lock_guard<std::mutex> hold(inst->lock);
    s->next = inst->spare;
    inst->spare = s;
}

void CopyFrame(uint8_t* out, const uint8_t* in, size_t n) {
    if (out != in) std::memmove(out, in, n);
}

// The undecorated frame into `out`: composed straight into it (in place
// over the outer clip, whose bands then stay as they are), or, with
// `overlap` (the output shares memory with a picture still to be read),
// composed aside in the scratch frame and copied over.
void Compose(const Instance* inst, bool overlap, const Scratch* scratch, qv::BoxRect box,
             const uint8_t* outer, const uint8_t* inner, uint8_t* out) {
    const size_t n = inst->frameBytes;
    qv::BoxFrame frame = {4, out, outer, inner, inst->width, inst->height, inst->pitch};
    qv::ComposeOptions options;
    if (overlap) {
        frame.dst = scratch->ring.composed;
        qv::ComposeBoxFrame(frame, box, options);
        std::memcpy(out, scratch->ring.composed, n);
        return;
    }
    options.stream = qv::RegionStreams(n);
    qv::ComposeBoxFrame(frame, box, options);
}

void Render(Instance* inst, const uint8_t* in1, const uint8_t* in2, uint8_t* out) {
    const float p = static_cast<float>(inst->progress);
    const size_t n = inst->frameBytes;
    const qv::FramePlan plan =
        qv::PlanFrame(inst->width, inst->height, p,
                      inst->direction == 0 ? qv::Direction::kGrow : qv::Direction::kShrink);
    if (plan.endPoint) {
        CopyFrame(out, qv::ClipOf(plan.shown, in1, in2), n);
        return;
    }
    const uint8_t* outer = qv::ClipOf(plan.outer, in1, in2);
    const uint8_t* inner = qv::ClipOf(plan.inner, in1, in2);
    const bool overlap =
        qv::SpansOverlap(out, n, inner, n) || (out != outer && qv::SpansOverlap(out, n, outer, n));
    const int32_t ring = static_cast<int32_t>(inst->border);
    // Only a frame composed aside or decorated reads scratch: a plain one
    // takes none, so it never allocates a set it would not read, nor is
    // left unrendered when that allocation fails.
    Scratch* scratch = nullptr;
    if (overlap || ring != 0) {
        scratch = TakeScratch(inst);
        // Without scratch memory the output is left as it was.
        if (scratch == nullptr) return;
    }
    const qv::BoxRect box = plan.box;
    Compose(inst, overlap, scratch, box, outer, inner, out);
    if (ring != 0) {
        // RGBA frames have red in byte 0, which the merge moves toward the
        // colour's top byte: 0x00RRGGBB.
        const uint32_t colour = ColorByte(inst->color.r) << 16 | ColorByte(inst->color.g) << 8 |
                                ColorByte(inst->color.b);
        qv::DecoratePacked(out, inst->pitch, 4, inst->width, inst->height, box, ring,
                           qv::kRingStyleBits[inst->style], colour, scratch->ring);
    }
    if (scratch != nullptr) GiveBack(inst, scratch);
}

void SetDouble(double* field, f0r_param_t param, double hi) {
    const double v = *static_cast<const f0r_param_double*>(param);
    if (!std::isnan(v)) *field = Clamp(v, 0.0, hi);
}

void SetName(int* field, f0r_param_t param, const char* const* names, int count) {
    const char* v = *static_cast<const f0r_param_string*>(param);
    if (v == nullptr) return;
    const int i = FindName(v, names, count);
    if (i >= 0) *field = i;
}

// One row per parameter, in index order: what f0r_get_param_info tells,
// and how a value is stored and read back.
struct Param {
    const char* name;
    int type;
    const char* explanation;
    void (*set)(Instance* inst, f0r_param_t param);
    void (*get)(const Instance* inst, f0r_param_t param);
};

constexpr Param kParams[] = {
    {"progress", F0R_PARAM_DOUBLE, "Position in the transition, 0 (input 1) to 1 (input 2)",
     [](Instance* i, f0r_param_t p) { SetDouble(&i->progress, p, 1.0); },
     [](const Instance* i, f0r_param_t p) { *static_cast<f0r_param_double*>(p) = i->progress; }},
    {"direction", F0R_PARAM_STRING, "grow: input 2 grows in a box; shrink: input 1 shrinks away",
     [](Instance* i, f0r_param_t p) { SetName(&i->direction, p, kDirectionNames, 2); },
     [](const Instance* i, f0r_param_t p) {
         *static_cast<const char**>(p) = kDirectionNames[i->direction];
     }},
    {"border", F0R_PARAM_DOUBLE, "Width in pixels of the ring drawn around the box, 0 for none",
     [](Instance* i, f0r_param_t p) { SetDouble(&i->border, p, qv::kMaxRing); },
     [](const Instance* i, f0r_param_t p) { *static_cast<f0r_param_double*>(p) = i->border; }},
    {"style", F0R_PARAM_STRING, "Ring style: border, soft or shadow",
     [](Instance* i, f0r_param_t p) {
         SetName(&i->style, p, qv::kRingStyleNames, qv::kRingStyleCount);
     },
     [](const Instance* i, f0r_param_t p) {
         *static_cast<const char**>(p) = qv::kRingStyleNames[i->style];
     }},
    {"color", F0R_PARAM_COLOR, "Colour of the ring",
     [](Instance* i, f0r_param_t p) {
         const f0r_param_color_t* v = static_cast<const f0r_param_color_t*>(p);
         // Each channel on its own: not-a-number keeps the channel.
         if (!std::isnan(v->r)) i->color.r = static_cast<float>(Clamp(v->r, 0.0, 1.0));
         if (!std::isnan(v->g)) i->color.g = static_cast<float>(Clamp(v->g, 0.0, 1.0));
         if (!std::isnan(v->b)) i->color.b = static_cast<float>(Clamp(v->b, 0.0, 1.0));
     },
     [](const Instance* i, f0r_param_t p) { *static_cast<f0r_param_color_t*>(p) = i->color; }},
};

constexpr int kParamCount = static_cast<int>(sizeof(kParams) / sizeof(kParams[0]));

const Param* ParamAt(int index) {
    return index >= 0 && index < kParamCount ? &kParams[index] : nullptr;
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
    const Param* param = ParamAt(param_index);
    if (info == nullptr || param == nullptr) return;
    info->name = param->name;
    info->type = param->type;
    info->explanation = param->explanation;
}

QV_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight) return nullptr;
    Instance* inst = new (std::nothrow) Instance();
    if (inst == nullptr) return nullptr;
    inst->width = static_cast<int32_t>(width);
    inst->height = static_cast<int32_t>(height);
    inst->pitch = static_cast<size_t>(width) * 4;
    inst->frameBytes = inst->pitch * height;
    inst->spare = NewScratch(inst);
    if (inst->spare == nullptr) {
        delete inst;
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
    while (inst->spare != nullptr) {
        Scratch* next = inst->spare->next;
        FreeScratch(inst->spare);
        inst->spare = next;
    }
    delete inst;
}

QV_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,
                                       int param_index) {
    Instance* inst = static_cast<Instance*>(instance);
    const Param* entry = ParamAt(param_index);
    if (inst == nullptr || param == nullptr || entry == nullptr) return;
    entry->set(inst, param);
}

QV_F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                       int param_index) {
    const Instance* inst = static_cast<const Instance*>(instance);
    const Param* entry = ParamAt(param_index);
    if (inst == nullptr || param == nullptr || entry == nullptr) return;
    entry->get(inst, param);
}

QV_F0R_EXPORT void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                               const uint32_t* inframe2, const uint32_t* /*inframe3*/,
                               uint32_t* outframe) {
    Instance* inst = static_cast<Instance*>(instance);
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
