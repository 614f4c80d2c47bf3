"""The join against ffmpeg's xfade and against the same job without the
transition, side by side in one run:
join_bench.py TOOL WORKDIR PERFORMANCE.md

Makes two 1080p clips with sound of 6 s and of 60 s (kept in WORKDIR), joins
each pair with quorvandine, with ffmpeg -filter_complex "xfade,acrossfade"
and with ffmpeg's concat filter (clip A cut where the transition starts, so
that the output is as long), all with the same encoder settings, in turns,
each run under /usr/bin/time -v, and writes the section "Joining two clips"
of PERFORMANCE.md (the rest of the file is left as it is)."""
import os
import sys

from bench_runs import frames, load, made, summary, timed, write_section

tool, work, report = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
REPEAT_SHORT = int(os.environ.get("JOIN_BENCH_REPEAT", "7"))
REPEAT_LONG = int(os.environ.get("JOIN_BENCH_REPEAT_LONG", "3"))
HEADING = "## Joining two clips"
LOAD = load()


def clip(name, source, tone, seconds):
    return made(os.path.join(work, "%s-%ds.mp4" % (name, seconds)), [
        "-f", "lavfi", "-i", source + "=size=1920x1080:rate=30",
        "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=48000" % tone, "-ac", "2",
        "-t", str(seconds), "-c:v", "libx264", "-preset", "veryfast", "-crf", "26",
        "-pix_fmt", "yuv420p", "-c:a", "aac"])


rows = []
for seconds in (6, 60):
    a = clip("a", "testsrc2", 440, seconds)
    b = clip("b", "mandelbrot", 660, seconds)
    ours = os.path.join(work, "quorvandine-%ds.mp4" % seconds)
    theirs = os.path.join(work, "ffmpeg-%ds.mp4" % seconds)
    offset = seconds - 1
    concat = os.path.join(work, "concat-%ds.mp4" % seconds)
    encoder = ["-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-c:a", "aac", "-b:a", "192k"]
    runs = {"quorvandine": [], "ffmpeg": [], "concat": []}
    for _ in range(REPEAT_SHORT if seconds == 6 else REPEAT_LONG):
        runs["quorvandine"].append(timed([tool, a, b, "--duration", "1", "-y", "-q", "-o", ours]))
        runs["ffmpeg"].append(timed([
            "ffmpeg", "-v", "error", "-y", "-i", a, "-i", b, "-filter_complex",
            "[0:v][1:v]xfade=transition=fade:duration=1:offset=%d[v];[0:a][1:a]acrossfade=d=1[a]" % offset,
            "-map", "[v]", "-map", "[a]", *encoder, theirs]))
        runs["concat"].append(timed([
            "ffmpeg", "-v", "error", "-y", "-t", str(offset), "-i", a, "-i", b, "-filter_complex",
            "[0:v][0:a][1:v][1:a]concat=n=2:v=1:a=1[v][a]", "-map", "[v]", "-map", "[a]", *encoder, concat]))
    for name, path in (("quorvandine", ours), ("ffmpeg", theirs), ("concat", concat)):
        rows.append((seconds, name, *summary(runs[name]), len(runs[name]), frames(path)))

by = {(s, n): (t, m) for s, n, t, m, _, _ in rows}
lines = [HEADING, "",
         "Written by `make bench` (`bench/join_bench.py`). Two 1920x1080 30 fps H.264 clips with "
         "48 kHz stereo AAC (`testsrc2` and `mandelbrot`, a tone each) joined with a 1 s transition "
         "ending where clip A ends, into H.264 (`-preset veryfast -crf 18`) and AAC at 192 kb/s: "
         "`quorvandine A B -o OUT.mp4` against `ffmpeg -filter_complex \"xfade=transition=fade:"
         "duration=1:offset=...,acrossfade=d=1\"` (ffmpeg) and against the same job without the "
         "transition, `ffmpeg -t OFFSET -i A -i B -filter_complex \"[0:v][0:a][1:v][1:a]concat=n=2:v=1:"
         "a=1\"` (concat: clip A cut where the transition starts, so the output is as long), with the "
         "same encoder settings on the same inputs, in turns, in one run, each under `/usr/bin/time -v` "
         "(wall time: the median; peak resident memory: the largest). 6 s clips: %d runs each; 60 s "
         "clips: %d runs each. Load before the run: %s (1, 5, 15 min)." % (REPEAT_SHORT, REPEAT_LONG, LOAD),
         "",
         "| clips | program | wall time | peak memory | frames out |",
         "|---|---|---|---|---|"]
for seconds, name, t, m, _, n in rows:
    lines.append("| %d s + %d s | %s | %.2f s | %d MiB | %s |" % (seconds, seconds, name, t, m // 1024, n))
lines.append("")
for seconds in (6, 60):
    (qt, qm), (ft, fm) = by[(seconds, "quorvandine")], by[(seconds, "ffmpeg")]
    ct = by[(seconds, "concat")][0]
    lines.append("- %d s clips: quorvandine takes %.2fx ffmpeg's xfade time and %.2fx its peak memory "
                 "(goal: at most 1.10x the time, at most 1.00x the memory), and %.2fx the time of the "
                 "same job without the transition (goal: at most 1.10x)." % (seconds, qt / ft, qm / fm, qt / ct))
(_, q6), (_, q60) = by[(6, "quorvandine")], by[(60, "quorvandine")]
lines.append("- Peak memory of the 60 s join against the 6 s join: %+.1f%% (goal: within 10%%)." %
             (100.0 * (q60 - q6) / q6))
lines.append("")
section = "\n".join(lines)

write_section(report, HEADING, section)
print(section)
