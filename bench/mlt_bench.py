"""A mix in melt, side by side in one run:
mlt_bench.py BUILD_DIR WORKDIR PERFORMANCE.md

Makes two 1920x1080 25 fps H.264 clips (kept in WORKDIR) and renders the
same 50-frame mix of them in melt, every frame inside the transition, with
the native transition `quorvandine`, MLT's own `luma` (a dissolve) and the
frei0r plug-in `frei0r.quorvandine`, each into x264 `ultrafast` and as raw
frames, both to /dev/null. The rounds take the transitions in turn; the
median of each is reported. Writes the section "A mix in melt" of
PERFORMANCE.md (the rest of the file is left as it is)."""
import os
import resource
import statistics
import subprocess
import sys
import time

from bench_runs import load, made, write_section

build, work, report = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
ROUNDS = int(os.environ.get("MLT_BENCH_ROUNDS", "7"))
FRAMES = 50
HEADING = "## A mix in melt"
LOAD = load()

ENV = dict(os.environ, MLT_REPOSITORY=os.path.join(build, "mlt-7"),
           MLT_DATA=os.path.join(build, "mlt-data"), FREI0R_PATH=os.path.join(build, "frei0r-1"))
ENV.pop("DISPLAY", None)

TRANSITIONS = [
    ("quorvandine", ["quorvandine"]),
    ("luma", ["luma"]),
    ("frei0r.quorvandine", ["frei0r.quorvandine", "progress=0=0;-1=1"]),
]
CONSUMERS = [
    ("x264 ultrafast", ["f=matroska", "vcodec=libx264", "preset=ultrafast"]),
    ("raw", ["f=rawvideo", "vcodec=rawvideo", "pix_fmt=yuv420p"]),
]


def clip(name, source):
    return made(os.path.join(work, "%s-1080p25.mp4" % name), [
        "-f", "lavfi", "-i", source + "=size=1920x1080:rate=25", "-frames:v", str(FRAMES + 10),
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p"])


def melt(a, b, transition, consumer):
    last = FRAMES - 1
    args = ["melt", "-profile", "atsc_1080p_25", a, "in=0", "out=%d" % last, "-track", b, "in=0",
            "out=%d" % last, "-transition", *transition, "in=0", "out=%d" % last, "a_track=0",
            "b_track=1", "-consumer", "avformat:/dev/null", *consumer, "an=1", "real_time=-1",
            "-silent"]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, env=ENV)
    seconds = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("mlt_bench: %s failed:\n%s" % (" ".join(args), result.stderr[-2000:]))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, cpu


a, b = clip("a", "testsrc2"), clip("b", "mandelbrot")
times = {(t, c): [] for t, _ in TRANSITIONS for c, _ in CONSUMERS}
# A first round, not counted, brings the clips and the modules into memory.
for _, consumer in CONSUMERS:
    for _, transition in TRANSITIONS:
        melt(a, b, transition, consumer)
# Each round starts with the next transition: a run right after another
# program (the other output's last run) pays for the kernel's work on the
# memory that one gave back, so no transition always comes first.
for r in range(ROUNDS):
    for cname, consumer in CONSUMERS:
        for k in range(len(TRANSITIONS)):
            tname, transition = TRANSITIONS[(r + k) % len(TRANSITIONS)]
            times[(tname, cname)].append(melt(a, b, transition, consumer))

lines = [HEADING, "",
         "Written by `make bench` (`bench/mlt_bench.py`). Two 1920x1080 25 fps H.264 clips "
         "(`testsrc2` and `mandelbrot`) mixed by a 50-frame transition in `melt` (MLT %s), every "
         "frame inside it: `melt A in=0 out=49 -track B in=0 out=49 -transition T in=0 out=49` into "
         "x264 `preset=ultrafast` (Matroska) or raw yuv420p frames, both to /dev/null, "
         "`real_time=-1` (one frame at a time, none dropped). Decoding both clips and encoding "
         "count in every figure, as they do for a user; with x264 the encoder, on threads of its own, "
         "sets the pace, and the transitions differ most in CPU time. A round not counted, then %d rounds, the "
         "transitions in turn, each round starting with the next one; the median wall time of each. Load before the run: %s (1, 5, 15 min)." % (
             subprocess.run(["melt", "--version"], capture_output=True, text=True,
                            env=ENV).stdout.split("\n")[0].split()[-1], ROUNDS, LOAD),
         "",
         "| output | transition | wall time | frames/s | CPU time (all threads) |",
         "|---|---|---|---|---|"]


def median(tname, cname, k):
    return statistics.median(run[k] for run in times[(tname, cname)])


for cname, _ in CONSUMERS:
    for tname, _ in TRANSITIONS:
        t = median(tname, cname, 0)
        lines.append("| %s | `%s` | %.2f s | %.1f | %.2f s |" %
                     (cname, tname, t, FRAMES / t, median(tname, cname, 1)))
lines.append("")
for cname, _ in CONSUMERS:
    q = median("quorvandine", cname, 0)
    luma = median("luma", cname, 0)
    f = median("frei0r.quorvandine", cname, 0)
    lines.append("- %s: `quorvandine` renders at %.2fx the frame rate of `luma` (goal: at least "
                 "1.00x) and %.2fx that of `frei0r.quorvandine` (goal: at least 2.00x)." %
                 (cname, luma / q, f / q))
lines.append("")
section = "\n".join(lines)

write_section(report, HEADING, section)
print(section)
