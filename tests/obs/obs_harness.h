// The real libobs, headless, for the OBS transition's tests and its
// benchmark: OBS started on the X display of DISPLAY (the Xvfb the test
// starts) with OpenGL through Mesa, a picture source of our own whose
// bytes the tests know, and frames rendered and read back on OBS's own
// video thread, right after the tick that applied the transition's time.
#ifndef QUORVANDINE_TESTS_OBS_HARNESS_H
#define QUORVANDINE_TESTS_OBS_HARNESS_H

#include <obs.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvobstest {

// Starts OBS (video at 120 fps so that ticks come quickly), registers the
// picture source and loads the modules given as (module file, data folder).
// False, with the reason on stderr, when any step fails.
bool StartObs(const std::vector<std::pair<std::string, std::string>>& modules);
void StopObs();

// A picture source: width x height pixels of 4 bytes (B, G, R, A), drawn
// 1:1, unblended and unconverted, reporting `space` as its colour space.
obs_source_t* CreatePicture(const char* name, uint32_t width, uint32_t height,
                            const std::vector<uint8_t>& bgra, gs_color_space space = GS_CS_SRGB);
// width x height opaque pixels of random B, G, R bytes, the same for the
// same seed.
std::vector<uint8_t> RandomPicture(uint32_t width, uint32_t height, uint32_t seed);
// Replaces a picture's size and bytes (takes effect on its next frame).
void SetPicture(obs_source_t* picture, uint32_t width, uint32_t height,
                const std::vector<uint8_t>& bgra);

// Runs `job` on the video thread inside the graphics context, after the next
// tick (so after OBS has applied any transition time set before the call),
// and waits for it.
void OnNextFrame(const std::function<void()>& job);

// What a frame is rendered into: its size, the texture format and colour
// space of the target, and whether OBS's linear-sRGB state is on around the
// source (as when it renders scenes).
struct Target {
    uint32_t cx;
    uint32_t cy;
    gs_color_format format = GS_BGRA;
    gs_color_space space = GS_CS_SRGB;
    bool linearSrgb = false;
};

// Renders `source` into a cleared (transparent black) target and reads it
// back, rows tightly packed (4 bytes a pixel for BGRA, 8 for RGBA16F). Call
// on the video thread (inside OnNextFrame).
std::vector<uint8_t> RenderAndRead(obs_source_t* source, const Target& target);

// One frame of a transition in manual mode at time t: the time set, then
// the frame after the next tick.
std::vector<uint8_t> TransitionFrame(obs_source_t* transition, float t, const Target& target);

}  // namespace qvobstest

#endif  // QUORVANDINE_TESTS_OBS_HARNESS_H
