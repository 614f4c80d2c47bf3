// One 1080p transition frame through the real libobs: ours against OBS's
// own slide and fade, in the same run, in turns. A frame is what OBS does
// for a transition on its video thread (the two scenes rendered into the
// transition's textures, the transition's effect drawn into a 1920x1080
// BGRA target) plus the read-back of that target (a staging copy and its
// map, which waits for the renderer to finish). Under Mesa's llvmpipe the
// times are the CPU's; only their ratios mean anything for a GPU.
//
// obs_bench MODULE DATA TRANSITIONS_MODULE TRANSITIONS_DATA [FRAMES]
// prints one line per transition: name, median and mean milliseconds a frame.
#include <obs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/obs/obs_harness.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// Renders `source` into the kept target and maps its staging copy: the
// milliseconds that took.
double TimedFrame(obs_source_t* source, gs_texrender_t* target, gs_stagesurf_t* stage) {
    const auto start = std::chrono::steady_clock::now();
    gs_texrender_reset(target);
    if (gs_texrender_begin(target, kWidth, kHeight)) {
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(kWidth), 0.0f, static_cast<float>(kHeight), -100.0f,
                 100.0f);
        obs_source_video_render(source);
        gs_texrender_end(target);
    }
    gs_stage_texture(stage, gs_texrender_get_texture(target));
    uint8_t* data = nullptr;
    uint32_t linesize = 0;
    volatile uint8_t sink = 0;
    if (gs_stagesurface_map(stage, &data, &linesize)) {
        sink = data[linesize * (kHeight / 2) + kWidth * 2];
        gs_stagesurface_unmap(stage);
    }
    (void)sink;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: obs_bench MODULE DATA TRANSITIONS_MODULE TRANSITIONS_DATA [FRAMES]\n");
        return 2;
    }
    const int frames = argc > 5 ? std::atoi(argv[5]) : 60;
    if (!qvobstest::StartObs({{argv[1], argv[2]}, {argv[3], argv[4]}})) return 1;
    obs_source_t* a = qvobstest::CreatePicture("A", kWidth, kHeight,
                                               qvobstest::RandomPicture(kWidth, kHeight, 1));
    obs_source_t* b = qvobstest::CreatePicture("B", kWidth, kHeight,
                                               qvobstest::RandomPicture(kWidth, kHeight, 2));
    // Ours plain and with an 8-pixel border (its weights worked out and
    // uploaded every frame), then OBS's own.
    const std::vector<std::string> ids = {"quorvandine_transition", "quorvandine_transition",
                                          "slide_transition", "fade_transition"};
    const std::vector<std::string> names = {"quorvandine", "quorvandine-border-8", "slide", "fade"};
    std::vector<obs_source_t*> transitions;
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        obs_data_t* settings = obs_data_create();
        if (names[i] == "quorvandine-border-8") obs_data_set_int(settings, "border", 8);
        obs_source_t* tr = obs_source_create_private(id.c_str(), names[i].c_str(), settings);
        obs_data_release(settings);
        if (tr == nullptr) {
            std::fprintf(stderr, "OBS has no %s\n", id.c_str());
            return 1;
        }
        obs_transition_set(tr, a);
        obs_transition_set_manual_torque(tr, 0.0f, 0.0f);
        obs_transition_start(tr, OBS_TRANSITION_MODE_MANUAL, 0, b);
        transitions.push_back(tr);
    }
    gs_texrender_t* target = nullptr;
    gs_stagesurf_t* stage = nullptr;
    qvobstest::OnNextFrame([&] {
        target = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
        stage = gs_stagesurface_create(kWidth, kHeight, GS_BGRA);
    });
    std::vector<std::vector<double>> times(ids.size());
    // A frame of each in every tick, the order turning, after a few not
    // counted; the time steps through the transition.
    for (int k = -5; k < frames; ++k) {
        const float t = static_cast<float>((k + 5) % frames + 1) / static_cast<float>(frames + 2);
        for (obs_source_t* tr : transitions) obs_transition_set_manual_time(tr, t);
        qvobstest::OnNextFrame([&] {
            for (size_t j = 0; j < transitions.size(); ++j) {
                const size_t i = (j + static_cast<size_t>(k + 5)) % transitions.size();
                const double ms = TimedFrame(transitions[i], target, stage);
                if (k >= 0) times[i].push_back(ms);
            }
        });
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        std::vector<double> v = times[i];
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v) sum += x;
        std::printf("%s %.3f %.3f\n", names[i].c_str(), v[v.size() / 2], sum / v.size());
    }
    qvobstest::OnNextFrame([&] {
        gs_stagesurface_destroy(stage);
        gs_texrender_destroy(target);
    });
    for (obs_source_t* tr : transitions) obs_source_release(tr);
    obs_source_release(a);
    obs_source_release(b);
    qvobstest::StopObs();
    return 0;
}
