#!/usr/bin/env python3
"""obs_bench.py BUILD_DIR PERFORMANCE.md

Times one 1080p transition frame through the real libobs (bench/obs_bench,
under an Xvfb of its own, Mesa's llvmpipe): ours, plain and with a border,
against OBS's own slide and fade, in turns in the same run, three runs.
Writes the section "A transition frame in OBS Studio" of PERFORMANCE.md."""
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "obs"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import obs_test  # noqa: E402
from bench_runs import load, write_section  # noqa: E402

HEADING = "## A transition frame in OBS Studio"
RUNS = 3
FRAMES = 120

build, report = sys.argv[1], sys.argv[2]
plugin = os.path.join(build, "obs-plugins", "quorvandine-obs")
arch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                      text=True).stdout.strip() or "x86_64-linux-gnu"
transitions = (f"/usr/lib/{arch}/obs-plugins/obs-transitions.so",
               "/usr/share/obs/obs-plugins/obs-transitions")
args = [os.path.join(build, "bench", "obs_bench"),
        os.path.join(plugin, "bin", "64bit", "quorvandine-obs.so"), os.path.join(plugin, "data"),
        *transitions, str(FRAMES)]
before = load()
medians = {}
with obs_test.xvfb() as display:
    env = obs_test.headless_env(display)
    for _ in range(RUNS):
        out = subprocess.run(args, env=env, capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            name, median, _mean = line.split()
            medians.setdefault(name, []).append(float(median))
renderer = "Mesa's llvmpipe (software OpenGL)"
ms = {name: statistics.median(v) for name, v in medians.items()}
obs_version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libobs0"], capture_output=True,
                             text=True).stdout.strip()
lines = [HEADING, "",
         "Written by `make bench` (`bench/obs_bench.py`, `bench/obs_bench.cpp`). One 1920x1080 "
         f"transition frame in the real libobs {obs_version} under Xvfb, rendered by {renderer}: "
         "the two scenes (opaque pictures of random bytes) drawn into the transition's textures, "
         "the transition's effect drawn into a BGRA target, and that target read back (a staging "
         "copy mapped, which waits for the renderer to finish), all on OBS's video thread. Each "
         f"run times {FRAMES} frames of each transition, one of each per tick in turning order, "
         "the time stepping through the transition (manual mode); the median of each run, then "
         f"the median of {RUNS} runs. A software renderer's times are the CPU's: only the ratios "
         f"say anything about a GPU. Load before the run: {before} (1, 5, 15 min).", "",
         "| transition | ms a frame | against slide |", "|---|---|---|"]
for name in ("quorvandine", "quorvandine-border-8", "slide", "fade"):
    lines.append(f"| `{name}` | {ms[name]:.2f} | {ms[name] / ms['slide']:.2f}x |")
lines += ["", f"- `quorvandine` takes {ms['quorvandine'] / ms['slide']:.2f}x the time of OBS's "
          "slide (goal: at most 1.00x); with an 8-pixel border (its weights worked out by the core, "
          f"uploaded and kept until the ring box or the style changes) {ms['quorvandine-border-8'] / ms['slide']:.2f}x."]
section = "\n".join(lines)
write_section(report, HEADING, section)
print(section)
