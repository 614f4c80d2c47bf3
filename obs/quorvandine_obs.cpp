// quorvandine-obs.so: the box transition as an OBS Studio scene transition.
//
// OBS renders the outgoing scene (A) and the incoming one (B) into
// textures of the transition's size and hands them to the callback with
// the transition's time t, which Studio Mode's T-bar may move back and
// forth. The renderer core works out everything integral on the CPU (the
// box for the eased progress, the scaler's steps, the decoration's
// weights); the effect point-samples the pictures at the core's own source
// indices, so an 8-bit frame is the core's byte for byte, and blends the
// ring with the core's rounding. Float (HDR) pictures get the same box and
// the same texels, the ring blended in linear light.
//
// A side may be empty (a show/hide transition): OBS then passes its small
// transparent placeholder, which any texel centre samples as transparent.
#include <obs-module.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "obs/frame_params.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("quorvandine-obs", "en-US")

MODULE_EXPORT const char* obs_module_description(void) {
    return "Quorvandine: a box grows from the centre with the next scene, or the last one "
           "shrinks away";
}

namespace {

constexpr const char* kDirectionNames[] = {"grow", "shrink"};
constexpr const char* kDirectionText[] = {"Direction.Grow", "Direction.Shrink"};
constexpr const char* kEasingText[qv::kEasingCount] = {"Easing.Linear", "Easing.EaseIn",
                                                       "Easing.EaseOut", "Easing.EaseInOut"};
constexpr const char* kStyleText[qv::kRingStyleCount] = {"Style.Border", "Style.Soft",
                                                         "Style.Shadow"};

struct Transition {
    obs_source_t* source;
    gs_effect_t* effect;
    gs_eparam_t* outerParam;
    gs_eparam_t* innerParam;
    gs_eparam_t* weightsParam;
    gs_eparam_t* frameSizeParam;
    gs_eparam_t* boxParam;
    gs_eparam_t* stepParam;
    gs_eparam_t* ringParam;
    gs_eparam_t* weightsSizeParam;
    gs_eparam_t* ringColourParam;
    gs_eparam_t* ringLinearParam;
    std::mutex lock;  // guards settings: update on the UI thread, Draw on the graphics one
    qvobs::Settings settings;
    qvobs::FrameParams frame;  // the graphics thread's, reused frame to frame
    // The weights' texture, made again only when the frame's weights are new.
    gs_texture_t* weights = nullptr;
    uint64_t weightsVersion = 0;
};

const char* GetName(void*) { return obs_module_text("Quorvandine"); }

int IndexOf(const char* value, const char* const* names, int count) {
    for (int i = 0; value != nullptr && i < count; ++i) {
        if (std::strcmp(value, names[i]) == 0) return i;
    }
    return -1;
}

void Update(void* data, obs_data_t* s) {
    Transition* tr = static_cast<Transition*>(data);
    qvobs::Settings next;
    next.direction = IndexOf(obs_data_get_string(s, "direction"), kDirectionNames, 2) == 1
                         ? qv::Direction::kShrink
                         : qv::Direction::kGrow;
    qv::EasingFromName(obs_data_get_string(s, "easing"), &next.easing);
    const long long ring = obs_data_get_int(s, "border");
    next.ring = static_cast<int32_t>(ring < 0 ? 0 : (ring > qv::kMaxRing ? qv::kMaxRing : ring));
    qv::RingStyleFromName(obs_data_get_string(s, "style"), &next.styleBits);
    // OBS keeps a colour as 0xAABBGGRR.
    const uint32_t colour = static_cast<uint32_t>(obs_data_get_int(s, "color"));
    next.red = static_cast<uint8_t>(colour & 0xFF);
    next.green = static_cast<uint8_t>((colour >> 8) & 0xFF);
    next.blue = static_cast<uint8_t>((colour >> 16) & 0xFF);
    next.reverse = obs_data_get_bool(s, "reverse");
    std::lock_guard<std::mutex> hold(tr->lock);
    tr->settings = next;
}

void Destroy(void* data) {
    Transition* tr = static_cast<Transition*>(data);
    if (tr == nullptr) return;
    obs_enter_graphics();
    gs_effect_destroy(tr->effect);
    if (tr->weights != nullptr) gs_texture_destroy(tr->weights);
    obs_leave_graphics();
    delete tr;
}

void* Create(obs_data_t* settings, obs_source_t* source) {
    char* file = obs_module_file("quorvandine_transition.effect");
    obs_enter_graphics();
    gs_effect_t* effect = file != nullptr ? gs_effect_create_from_file(file, nullptr) : nullptr;
    obs_leave_graphics();
    bfree(file);
    if (effect == nullptr) {
        blog(LOG_ERROR, "[quorvandine] could not load quorvandine_transition.effect");
        return nullptr;
    }
    Transition* tr = new (std::nothrow) Transition();
    if (tr == nullptr) {
        obs_enter_graphics();
        gs_effect_destroy(effect);
        obs_leave_graphics();
        return nullptr;
    }
    tr->source = source;
    tr->effect = effect;
    tr->outerParam = gs_effect_get_param_by_name(effect, "tex_outer");
    tr->innerParam = gs_effect_get_param_by_name(effect, "tex_inner");
    tr->weightsParam = gs_effect_get_param_by_name(effect, "tex_weights");
    tr->frameSizeParam = gs_effect_get_param_by_name(effect, "frame_size");
    tr->boxParam = gs_effect_get_param_by_name(effect, "box");
    tr->stepParam = gs_effect_get_param_by_name(effect, "step");
    tr->ringParam = gs_effect_get_param_by_name(effect, "ring");
    tr->weightsSizeParam = gs_effect_get_param_by_name(effect, "weights_size");
    tr->ringColourParam = gs_effect_get_param_by_name(effect, "ring_colour");
    tr->ringLinearParam = gs_effect_get_param_by_name(effect, "ring_linear");
    Update(tr, settings);
    return tr;
}

bool IsFloat(gs_texture_t* tex) {
    if (tex == nullptr) return false;
    const gs_color_format f = gs_texture_get_color_format(tex);
    return f == GS_RGBA16F || f == GS_RGBA32F || f == GS_RG16F || f == GS_R16F || f == GS_RG32F ||
           f == GS_R32F;
}

float SrgbToLinear(uint8_t v) {
    const float u = static_cast<float>(v) / 255.0f;
    return u <= 0.04045f ? u / 12.92f : std::pow((u + 0.055f) / 1.055f, 2.4f);
}

void Draw(void* data, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx, uint32_t cy) {
    Transition* tr = static_cast<Transition*>(data);
    qvobs::Settings s;
    {
        std::lock_guard<std::mutex> hold(tr->lock);
        s = tr->settings;
    }
    qvobs::FrameParams& f = tr->frame;
    qvobs::ComputeFrame(s, t, static_cast<int32_t>(cx), static_cast<int32_t>(cy), &f);
    gs_texture_t* pictures[2] = {a, b};
    gs_texture_t* outer = pictures[f.outer];
    gs_texture_t* inner = pictures[f.inner];

    // 8-bit pictures into an 8-bit target travel as their bytes (neither
    // decoded nor encoded), so each pixel is its texel exactly and the ring
    // blends the bytes as the core does. Float pictures or a float target
    // take OBS's linear set-up: the texels decoded to linear light (a no-op
    // on float textures) and the target encoding them.
    const bool raw = gs_get_color_space() == GS_CS_SRGB && !IsFloat(a) && !IsFloat(b);
    const bool previous = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(!raw);
    if (raw) {
        gs_effect_set_texture(tr->outerParam, outer);
        gs_effect_set_texture(tr->innerParam, inner);
    } else {
        gs_effect_set_texture_srgb(tr->outerParam, outer);
        gs_effect_set_texture_srgb(tr->innerParam, inner);
    }
    vec2 size;
    vec2_set(&size, static_cast<float>(cx), static_cast<float>(cy));
    gs_effect_set_vec2(tr->frameSizeParam, &size);
    vec4 box;
    vec4_set(&box, static_cast<float>(f.box.boxLeft), static_cast<float>(f.box.boxTop),
             static_cast<float>(f.box.boxRight), static_cast<float>(f.box.boxBottom));
    gs_effect_set_vec4(tr->boxParam, &box);
    vec4 step;
    vec4_set(&step, static_cast<float>(f.stepXHi), static_cast<float>(f.stepXLo),
             static_cast<float>(f.stepYHi), static_cast<float>(f.stepYLo));
    gs_effect_set_vec4(tr->stepParam, &step);

    const char* technique = "Box";
    gs_texture_t* weights = nullptr;
    if (f.ring > 0) {
        if (tr->weights == nullptr || tr->weightsVersion != f.weightsVersion) {
            if (tr->weights != nullptr) gs_texture_destroy(tr->weights);
            const uint8_t* planes[1] = {f.weights.data()};
            tr->weights =
                gs_texture_create(static_cast<uint32_t>(f.weightsPitch),
                                  static_cast<uint32_t>(f.weightsHeight), GS_R8, 1, planes, 0);
            tr->weightsVersion = f.weightsVersion;
        }
        weights = tr->weights;
    }
    if (weights != nullptr) {
        technique = raw ? "BoxRing" : "BoxRingLinear";
        gs_effect_set_texture(tr->weightsParam, weights);
        vec4 ring;
        vec4_set(&ring, static_cast<float>(f.ring), static_cast<float>(f.ringBoxX),
                 static_cast<float>(f.ringBoxY), 0.0f);
        gs_effect_set_vec4(tr->ringParam, &ring);
        vec2 weightsSize;
        vec2_set(&weightsSize, static_cast<float>(f.weightsPitch),
                 static_cast<float>(f.weightsHeight));
        gs_effect_set_vec2(tr->weightsSizeParam, &weightsSize);
        vec4 colour;
        vec4_set(&colour, s.red, s.green, s.blue, 255.0f);
        gs_effect_set_vec4(tr->ringColourParam, &colour);
        vec4 linear;
        vec4_set(&linear, SrgbToLinear(s.red), SrgbToLinear(s.green), SrgbToLinear(s.blue), 1.0f);
        gs_effect_set_vec4(tr->ringLinearParam, &linear);
    }
    while (gs_effect_loop(tr->effect, technique)) gs_draw_sprite(nullptr, 0, cx, cy);
    gs_enable_framebuffer_srgb(previous);
}

void VideoRender(void* data, gs_effect_t*) {
    Transition* tr = static_cast<Transition*>(data);
    obs_transition_video_render(tr->source, Draw);
}

// The sound crossfades linearly with the transition's time.
float MixA(void*, float t) { return 1.0f - t; }
float MixB(void*, float t) { return t; }

bool AudioRender(void* data, uint64_t* ts_out, obs_source_audio_mix* audio, uint32_t mixers,
                 size_t channels, size_t sample_rate) {
    Transition* tr = static_cast<Transition*>(data);
    return obs_transition_audio_render(tr->source, ts_out, audio, mixers, channels, sample_rate,
                                       MixA, MixB);
}

gs_color_space VideoGetColorSpace(void* data, size_t, const gs_color_space*) {
    Transition* tr = static_cast<Transition*>(data);
    return obs_transition_video_get_color_space(tr->source);
}

void GetDefaults(obs_data_t* s) {
    obs_data_set_default_string(s, "direction", kDirectionNames[0]);
    obs_data_set_default_string(s, "easing", qv::kEasingNames[0]);
    obs_data_set_default_int(s, "border", 0);
    obs_data_set_default_string(s, "style", qv::kRingStyleNames[0]);
    obs_data_set_default_int(s, "color", 0xFFFFFFFF);
    obs_data_set_default_bool(s, "reverse", false);
}

obs_properties_t* GetProperties(void*) {
    obs_properties_t* props = obs_properties_create();
    obs_property_t* p = obs_properties_add_list(props, "direction", obs_module_text("Direction"),
                                                OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    for (int i = 0; i < 2; ++i) {
        obs_property_list_add_string(p, obs_module_text(kDirectionText[i]), kDirectionNames[i]);
    }
    p = obs_properties_add_list(props, "easing", obs_module_text("Easing"), OBS_COMBO_TYPE_LIST,
                                OBS_COMBO_FORMAT_STRING);
    for (int i = 0; i < qv::kEasingCount; ++i) {
        obs_property_list_add_string(p, obs_module_text(kEasingText[i]), qv::kEasingNames[i]);
    }
    p = obs_properties_add_int_slider(props, "border", obs_module_text("Border"), 0, qv::kMaxRing,
                                      1);
    obs_property_int_set_suffix(p, " px");
    p = obs_properties_add_list(props, "style", obs_module_text("Style"), OBS_COMBO_TYPE_LIST,
                                OBS_COMBO_FORMAT_STRING);
    for (int i = 0; i < qv::kRingStyleCount; ++i) {
        obs_property_list_add_string(p, obs_module_text(kStyleText[i]), qv::kRingStyleNames[i]);
    }
    obs_properties_add_color(props, "color", obs_module_text("Color"));
    obs_properties_add_bool(props, "reverse", obs_module_text("Reverse"));
    return props;
}

}  // namespace

bool obs_module_load(void) {
    obs_source_info info = {};
    info.id = "quorvandine_transition";
    info.type = OBS_SOURCE_TYPE_TRANSITION;
    info.get_name = GetName;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults = GetDefaults;
    info.get_properties = GetProperties;
    info.video_render = VideoRender;
    info.audio_render = AudioRender;
    info.video_get_color_space = VideoGetColorSpace;
    obs_register_source(&info);
    return true;
}
