/*
 * Runs libobs on an X display, gives it a source that draws bytes held in memory, and reads
 * rendered frames back. StartObs has to succeed before the other functions are used, and StopObs
 * undoes it. Work reaches the video thread through one shared job slot: OnNextFrame posts and
 * sleeps, OnTick marks the job, OnRender runs it and wakes the caller. TransitionFrame builds on
 * this by setting the time first and rendering inside such a job.
 */
#include "tests/obs/obs_harness.h"

#include <X11/Xlib.h>
#include <obs-nix-platform.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace qvobstest {

namespace {

Display* gDisplay = nullptr;

// Shared between the thread that calls SetPicture and the one that draws. The lock covers the
// size, bytes and dirty flag; texWidth and texHeight record the size of the uploaded texture, so a
// draw stays consistent when a new size arrives after the upload.
struct Picture {
    std::mutex lock;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    bool dirty = true;
    gs_texture_t* texture = nullptr;  // the graphics thread's
    uint32_t texWidth = 0, texHeight = 0;
    gs_color_space space = GS_CS_SRGB;
};

const char* PictureName(void*) { return "Test picture"; }
void* PictureCreate(obs_data_t*, obs_source_t*) { return new Picture(); }
void PictureDestroy(void* data) {
    Picture* p = static_cast<Picture*>(data);
    // Destroying a texture needs the graphics context, which the thread releasing the source may
    // not hold.
    obs_enter_graphics();
    gs_texture_destroy(p->texture);
    obs_leave_graphics();
    delete p;
}
uint32_t PictureWidth(void* data) {
    Picture* p = static_cast<Picture*>(data);
    std::lock_guard<std::mutex> hold(p->lock);
    return p->width;
}
uint32_t PictureHeight(void* data) {
    Picture* p = static_cast<Picture*>(data);
    std::lock_guard<std::mutex> hold(p->lock);
    return p->height;
}
void PictureRender(void* data, gs_effect_t*) {
    Picture* p = static_cast<Picture*>(data);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        if (p->dirty) {
            // A new texture is made instead of updating the old one, because the size may have
            // changed along with the bytes.
            gs_texture_destroy(p->texture);
            const uint8_t* planes[1] = {p->bgra.data()};
            p->texture = gs_texture_create(p->width, p->height, GS_BGRA, 1, planes, 0);
            p->texWidth = p->width;
            p->texHeight = p->height;
            p->dirty = false;
        }
    }
    if (p->texture == nullptr) return;
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    // sRGB conversion and blending are switched off so the picture's bytes, alpha included, reach
    // the target unchanged. Both states are put back afterwards for whatever is drawn next.
    const bool srgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    gs_blend_state_push();
    gs_enable_blending(false);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), p->texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(p->texture, 0, p->texWidth, p->texHeight);
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(srgb);
}
// Reads space without the lock: CreatePicture sets it once, before its caller receives the source.
gs_color_space PictureSpace(void* data, size_t, const gs_color_space*) {
    return static_cast<Picture*>(data)->space;
}

// The frame jobs: posted by a test, marked by the next tick, run by the
// render callback of that same frame.
std::mutex gJobLock;
std::condition_variable gJobDone;
// Points at the caller's own function object, which lives long enough because OnNextFrame does not
// return before the job has run.
const std::function<void()>* gJob = nullptr;
bool gJobTicked = false;
bool gJobRan = false;

// A job posted between a frame's tick and its render stays unmarked, so OnRender leaves it for the
// following frame. That ensures a full tick has passed since the post.
void OnTick(void*, float) {
    std::lock_guard<std::mutex> hold(gJobLock);
    if (gJob != nullptr) gJobTicked = true;
}

void OnRender(void*, uint32_t, uint32_t) {
    const std::function<void()>* job = nullptr;
    {
        std::lock_guard<std::mutex> hold(gJobLock);
        if (gJob != nullptr && gJobTicked && !gJobRan) job = gJob;
    }
    if (job == nullptr) return;
    (*job)();
    std::lock_guard<std::mutex> hold(gJobLock);
    // Set before the waiter can wake and clear gJob, so a further frame in between does not run
    // the job twice.
    gJobRan = true;
    gJobDone.notify_all();
}

// libobs's own messages: warnings and errors, everything with QV_OBS_LOG set.
void QuietLog(int level, const char* format, va_list args, void*) {
    // libobs gives less severe messages higher numbers, so this drops info and debug output.
    if (level > LOG_WARNING && std::getenv("QV_OBS_LOG") == nullptr) return;
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

bool StartObs(const std::vector<std::pair<std::string, std::string>>& modules) {
    base_set_log_handler(QuietLog, nullptr);
    gDisplay = XOpenDisplay(nullptr);
    if (gDisplay == nullptr) {
        std::fprintf(stderr, "cannot open the X display %s\n", std::getenv("DISPLAY"));
        return false;
    }
    // The platform and display have to be chosen before obs_reset_video brings up the graphics
    // that use them.
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(gDisplay);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        std::fprintf(stderr, "obs_startup failed\n");
        return false;
    }
    obs_video_info ovi = {};
    ovi.graphics_module = "libobs-opengl";
    ovi.fps_num = 120;
    ovi.fps_den = 1;
    // The main output can be this small because RenderAndRead draws into targets of its own size.
    ovi.base_width = ovi.output_width = 64;
    ovi.base_height = ovi.output_height = 64;
    ovi.output_format = VIDEO_FORMAT_BGRA;
    ovi.gpu_conversion = true;
    ovi.colorspace = VIDEO_CS_SRGB;
    ovi.range = VIDEO_RANGE_FULL;
    ovi.scale_type = OBS_SCALE_BICUBIC;
    const int video = obs_reset_video(&ovi);
    if (video != OBS_VIDEO_SUCCESS) {
        std::fprintf(stderr, "obs_reset_video failed: %d\n", video);
        return false;
    }
    obs_audio_info oai = {};
    oai.samples_per_sec = 48000;
    oai.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&oai)) {
        std::fprintf(stderr, "obs_reset_audio failed\n");
        return false;
    }
    obs_source_info picture = {};
    picture.id = "qv_test_picture";
    picture.type = OBS_SOURCE_TYPE_INPUT;
    picture.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    picture.get_name = PictureName;
    picture.create = PictureCreate;
    picture.destroy = PictureDestroy;
    picture.get_width = PictureWidth;
    picture.get_height = PictureHeight;
    picture.video_render = PictureRender;
    picture.video_get_color_space = PictureSpace;
    obs_register_source(&picture);
    for (const auto& m : modules) {
        obs_module_t* module = nullptr;
        const int opened = obs_open_module(&module, m.first.c_str(), m.second.c_str());
        if (opened != MODULE_SUCCESS || !obs_init_module(module)) {
            std::fprintf(stderr, "cannot load the OBS module %s (%d)\n", m.first.c_str(), opened);
            return false;
        }
    }
    // Comes after the loop, since modules may rely on one another once all of them are loaded.
    obs_post_load_modules();
    obs_add_tick_callback(OnTick, nullptr);
    obs_add_main_render_callback(OnRender, nullptr);
    return true;
}

void StopObs() {
    // The callbacks go first, then libobs, and the display last, because libobs uses that
    // connection until it has shut down.
    obs_remove_main_render_callback(OnRender, nullptr);
    obs_remove_tick_callback(OnTick, nullptr);
    obs_shutdown();
    if (gDisplay != nullptr) XCloseDisplay(gDisplay);
    gDisplay = nullptr;
}

obs_source_t* CreatePicture(const char* name, uint32_t width, uint32_t height,
                            const std::vector<uint8_t>& bgra, gs_color_space space) {
    obs_source_t* s = obs_source_create_private("qv_test_picture", name, nullptr);
    if (s == nullptr) return nullptr;
    static_cast<Picture*>(obs_obj_get_data(s))->space = space;
    SetPicture(s, width, height, bgra);
    return s;
}

// Only stores the bytes and marks them. The upload waits for PictureRender, which runs with the
// graphics context, so this can be called from a test's thread.
void SetPicture(obs_source_t* picture, uint32_t width, uint32_t height,
                const std::vector<uint8_t>& bgra) {
    Picture* p = static_cast<Picture*>(obs_obj_get_data(picture));
    std::lock_guard<std::mutex> hold(p->lock);
    p->width = width;
    p->height = height;
    p->bgra = bgra;
    p->dirty = true;
}

// There is one slot, so only one thread may call this at a time, and never the video thread, which
// would wait for itself. It also needs the callbacks StartObs installs; without them the wait does
// not end.
void OnNextFrame(const std::function<void()>& job) {
    std::unique_lock<std::mutex> hold(gJobLock);
    gJob = &job;
    gJobTicked = false;
    gJobRan = false;
    gJobDone.wait(hold, [] { return gJobRan; });
    gJob = nullptr;
}

std::vector<uint8_t> RenderAndRead(obs_source_t* source, const Target& t) {
    const size_t bpp = t.format == GS_RGBA16F ? 8 : 4;
    // Zero-filled, so a target that cannot be begun or a surface that cannot be mapped yields a
    // black, transparent frame of the right size.
    std::vector<uint8_t> out(static_cast<size_t>(t.cx) * t.cy * bpp);
    gs_texrender_t* tex = gs_texrender_create(t.format, GS_ZS_NONE);
    if (gs_texrender_begin_with_color_space(tex, t.cx, t.cy, t.space)) {
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(t.cx), 0.0f, static_cast<float>(t.cy), -100.0f, 100.0f);
        gs_blend_state_push();
        // Blending for premultiplied alpha. Over the cleared target the second term is zero, so a
        // source drawn once arrives as it is.
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
        bool linear = false;
        const bool srgb = gs_framebuffer_srgb_enabled();
        if (t.linearSrgb) {
            linear = gs_set_linear_srgb(true);
            gs_enable_framebuffer_srgb(true);
        }
        obs_source_video_render(source);
        if (t.linearSrgb) {
            gs_set_linear_srgb(linear);
            gs_enable_framebuffer_srgb(srgb);
        }
        gs_blend_state_pop();
        gs_texrender_end(tex);
        gs_stagesurf_t* stage = gs_stagesurface_create(t.cx, t.cy, t.format);
        gs_stage_texture(stage, gs_texrender_get_texture(tex));
        uint8_t* data = nullptr;
        uint32_t linesize = 0;
        if (gs_stagesurface_map(stage, &data, &linesize)) {
            const size_t row = static_cast<size_t>(t.cx) * bpp;
            for (uint32_t y = 0; y < t.cy; ++y) {
                // Copied row by row because the mapped surface may pad its rows, while the result
                // is tightly packed.
                std::memcpy(out.data() + y * row, data + static_cast<size_t>(y) * linesize, row);
            }
            gs_stagesurface_unmap(stage);
        }
        gs_stagesurface_destroy(stage);
    }
    gs_texrender_destroy(tex);
    return out;
}

std::vector<uint8_t> TransitionFrame(obs_source_t* transition, float t, const Target& target) {
    obs_transition_set_manual_time(transition, t);
    std::vector<uint8_t> frame;
    OnNextFrame([&] { frame = RenderAndRead(transition, target); });
    return frame;
}

std::vector<uint8_t> RandomPicture(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        // One draw serves a whole pixel, with its top byte unused. The standard fixes the sequence
        // of mt19937, so a seed gives the same picture on every platform.
        const uint32_t v = rng();
        p[i] = static_cast<uint8_t>(v);
        p[i + 1] = static_cast<uint8_t>(v >> 8);
        p[i + 2] = static_cast<uint8_t>(v >> 16);
        p[i + 3] = 0xFF;
    }
    return p;
}

}  // namespace qvobstest
