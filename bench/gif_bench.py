"""GIF joins, side by side in one run: gif_bench.py TOOL WORKDIR PERFORMANCE.md

1. Memory against length: 640x360 25 fps joins of 100 and of 1600 output frames
   (testsrc2 into mandelbrot, a 0.96 s transition), each run under /usr/bin/time -v.
2. A 1280x720 join into a GIF against ffmpeg's split,palettegen,paletteuse on the
   same clips (xfade for the transition), in turns, median wall time of the runs,
   largest peak memory.

Clips are made once and kept in WORKDIR. Writes the section "GIF joins" of
PERFORMANCE.md (the rest of the file is left as it is)."""
import os
import sys

from bench_runs import frames, load, made, summary, timed, write_section

tool, work, report = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
REPEAT = int(os.environ.get("GIF_BENCH_REPEAT", "3"))
HEADING = "## GIF joins"
LOAD = load()
TRANSITION = 24  # frames: 0.96 s at 25 fps


def clip(source, size, frames):
    return made(os.path.join(work, "%s-%s-%d.mp4" % (source, size, frames)), [
        "-f", "lavfi", "-i", "%s=size=%s:rate=25" % (source, size), "-frames:v", str(frames),
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"])


def join(size, total):
    """quorvandine's GIF join of two clips into `total` frames."""
    each = (total + TRANSITION) // 2
    a, b = clip("testsrc2", size, each), clip("mandelbrot", size, each)
    out = os.path.join(work, "quorvandine-%s-%d.gif" % (size, total))
    return a, b, out, [tool, a, b, "--frames", str(TRANSITION), "-y", "-q", "-o", out]


lengths = []
for total in (100, 1600):
    _, _, out, args = join("640x360", total)
    runs = [timed(args) for _ in range(REPEAT)]
    lengths.append((total, *summary(runs), frames(out, count=True)))

a, b, ours, args = join("1280x720", 175)
theirs = os.path.join(work, "ffmpeg-1280x720.gif")
offset = (175 + TRANSITION) // 2 / 25.0 - TRANSITION / 25.0
ffmpeg = ["ffmpeg", "-v", "error", "-y", "-i", a, "-i", b, "-filter_complex",
          "[0:v][1:v]xfade=transition=fade:duration=%g:offset=%g,split[x][y];"
          "[x]palettegen=stats_mode=full:reserve_transparent=0[p];[y][p]paletteuse=dither=sierra2_4a"
          % (TRANSITION / 25.0, offset), theirs]
runs = {"quorvandine": [], "ffmpeg": []}
for _ in range(REPEAT):
    runs["quorvandine"].append(timed(args))
    runs["ffmpeg"].append(timed(ffmpeg))
side = {name: summary(r) for name, r in runs.items()}

(_, _, m100, _), (_, _, m1600, _) = lengths
(qt, qm), (ft, fm) = side["quorvandine"], side["ffmpeg"]
lines = [HEADING, "",
         "Written by `make bench` (`bench/gif_bench.py`). GIF joins of H.264 clips (`testsrc2` into `mandelbrot`, "
         "25 fps) with a %d-frame transition, each run under `/usr/bin/time -v` (wall time: median of %d runs; "
         "peak resident memory: the largest). Load before the run: %s (1, 5, 15 min)." % (TRANSITION, REPEAT, LOAD),
         "",
         "Memory against the GIF's length, 640x360:",
         "",
         "| frames out | wall time | peak memory |",
         "|---|---|---|"]
for total, t, m, n in lengths:
    lines.append("| %s | %.2f s | %d MiB |" % (n, t, m // 1024))
lines += ["",
          "- Peak memory of 1600 frames against 100: %+.1f%% (goal: within 10%%)." % (100.0 * (m1600 - m100) / m100),
          "",
          "1280x720, %s frames out, against `ffmpeg -filter_complex \"xfade,split[x][y];[x]palettegen=stats_mode=full"
          "[p];[y][p]paletteuse=dither=sierra2_4a\"` on the same clips, in turns:" % frames(ours, count=True),
          "",
          "| program | wall time | peak memory |",
          "|---|---|---|",
          "| quorvandine | %.2f s | %d MiB |" % (qt, qm // 1024),
          "| ffmpeg | %.2f s | %d MiB |" % (ft, fm // 1024),
          "",
          "- quorvandine takes %.2fx ffmpeg's time and %.2fx its peak memory (goal: at most 1.00x each)." % (
              qt / ft, qm / fm),
          ""]
section = "\n".join(lines)

write_section(report, HEADING, section)
print(section)
