"""Joins of many clips, side by side in one run: multi_bench.py TOOL WORKDIR PERFORMANCE.md

Makes 20 different 1920x1080 30 fps H.264 clips of 3 s with 48 kHz stereo AAC (a generator
and a tone each; kept in WORKDIR) and, in turns, each run under /usr/bin/time -v:

1. quorvandine joining the 20 (--clips, a 1 s transition at every cut);
2. quorvandine joining the first two (the two-clip join, whose memory is the goal's measure);
3. the same 20 concatenated without transitions by ffmpeg's concat filter, whole (60 s out);
4. the same again, every clip but the last cut where its transition would start, so that the
   output is as long as the join's;
5. ffmpeg's chained xfade+acrossfade on the same 20, every offset computed by hand;
6. ffmpeg encoding the join's own output again (decoded, then encoded): the encoder alone on
   the very frames the join makes, whose transitions cost x264 more than whole clips do;

all with the same encoder settings. Then the memory of joins of 4 and of 40 clips (the 20
twice), once each. Writes the section "Joining many clips" of PERFORMANCE.md (the rest of the
file is left as it is)."""
import os
import sys

from bench_runs import frames, generated_clip, load, summary, timed, write_section

tool, work, report = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
REPEAT = int(os.environ.get("MULTI_BENCH_REPEAT", "3"))
HEADING = "## Joining many clips"
LOAD = load()
SECONDS, FADE, COUNT = 3, 1, 20
ENCODER = ["-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-c:a", "aac", "-b:a", "192k"]


def clip_list(name, clips):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("".join(os.path.basename(c) + "\n" for c in clips))
    return path


def ffmpeg_concat(clips, out, cut):
    """The clips one after the other; with cut, every clip but the last ends where its transition
    would start."""
    inputs = []
    for k, c in enumerate(clips):
        inputs += (["-t", str(SECONDS - FADE)] if cut and k + 1 < len(clips) else []) + ["-i", c]
    pads = "".join("[%d:v][%d:a]" % (k, k) for k in range(len(clips)))
    return ["ffmpeg", "-v", "error", "-y", *inputs, "-filter_complex",
            "%sconcat=n=%d:v=1:a=1[v][a]" % (pads, len(clips)), "-map", "[v]", "-map", "[a]", *ENCODER, out]


def ffmpeg_xfade(clips, out):
    """Chained xfade and acrossfade: transition k starts at the running output's length less its own."""
    graph, v, a = [], "0:v", "0:a"
    for k in range(1, len(clips)):
        offset = k * (SECONDS - FADE)
        graph.append("[%s][%d:v]xfade=transition=fade:duration=%d:offset=%d[v%d]" % (v, k, FADE, offset, k))
        graph.append("[%s][%d:a]acrossfade=d=%d[a%d]" % (a, k, FADE, k))
        v, a = "v%d" % k, "a%d" % k
    inputs = [w for c in clips for w in ("-i", c)]
    return ["ffmpeg", "-v", "error", "-y", *inputs, "-filter_complex", ";".join(graph), "-map", "[%s]" % v,
            "-map", "[%s]" % a, *ENCODER, out]


clips = [generated_clip(work, k, SECONDS) for k in range(COUNT)]
many = clip_list("twenty.txt", clips)
names = ("twenty", "two", "whole", "concat", "xfade", "again", "four", "forty")
out = {name: os.path.join(work, name + ".mp4") for name in names}
jobs = {
    "twenty": [tool, "--clips", many, "--duration", str(FADE), "-y", "-q", "-o", out["twenty"]],
    "two": [tool, clips[0], clips[1], "--duration", str(FADE), "-y", "-q", "-o", out["two"]],
    "whole": ffmpeg_concat(clips, out["whole"], False),
    "concat": ffmpeg_concat(clips, out["concat"], True),
    "xfade": ffmpeg_xfade(clips, out["xfade"]),
    "again": ["ffmpeg", "-v", "error", "-y", "-i", out["twenty"], *ENCODER, out["again"]],
}
runs = {name: [] for name in jobs}
for _ in range(REPEAT):
    for name, args in jobs.items():
        runs[name].append(timed(args))
side = {name: summary(r) for name, r in runs.items()}
memory = {}
for name, clips_in in (("four", clips[:4]), ("forty", clips + clips)):
    listed = clip_list(name + ".txt", clips_in)
    memory[name] = timed([tool, "--clips", listed, "--duration", str(FADE), "-y", "-q", "-o", out[name]])

(qt, qm), (tt, tm) = side["twenty"], side["two"]
(wt, wm), (ct, cm), (xt, xm), (at, am) = side["whole"], side["concat"], side["xfade"], side["again"]
(_, m4), (_, m40) = memory["four"], memory["forty"]
lines = [HEADING, "",
         "Written by `make bench` (`bench/multi_bench.py`; `BENCH_ONLY=multi make bench` runs only this). "
         "%d different 1920x1080 30 fps H.264 clips of %d s with 48 kHz stereo AAC (a generator and a tone each) "
         "joined with a %d s transition at every cut, into H.264 (`-preset veryfast -crf 18`) and AAC at 192 kb/s: "
         "`quorvandine --clips LIST -o OUT.mp4` against the same clips concatenated without transitions by ffmpeg's "
         "`concat` filter, whole and with every clip but the last cut with `-t %d` (so the output is as long as the "
         "join's), against ffmpeg's chained `xfade` and `acrossfade` (an offset computed by hand for each of the %d "
         "cuts), against ffmpeg encoding the join's own output again (the encoder alone on the same frames), and "
         "the two-clip join of the first two, all with the same encoder settings, in turns, in one run, each under "
         "`/usr/bin/time -v` (wall time: the median of %d runs; peak resident memory: the largest). Then joins of 4 "
         "and of 40 clips (the 20 twice), once each. Load before the run: %s (1, 5, 15 min)." % (
             COUNT, SECONDS, FADE, SECONDS - FADE, COUNT - 1, REPEAT, LOAD),
         "",
         "| job | program | wall time | peak memory | frames out |",
         "|---|---|---|---|---|",
         "| %d clips | quorvandine | %.2f s | %d MiB | %s |" % (COUNT, qt, qm // 1024, frames(out["twenty"])),
         "| %d clips | ffmpeg concat, whole clips | %.2f s | %d MiB | %s |" % (COUNT, wt, wm // 1024,
                                                                          frames(out["whole"])),
         "| %d clips | ffmpeg concat, as long as the join | %.2f s | %d MiB | %s |" % (COUNT, ct, cm // 1024,
                                                                                  frames(out["concat"])),
         "| %d clips | ffmpeg chained xfade, acrossfade | %.2f s | %d MiB | %s |" % (COUNT, xt, xm // 1024,
                                                                                frames(out["xfade"])),
         "| the join's output | ffmpeg, decoded and encoded again | %.2f s | %d MiB | %s |" % (
             at, am // 1024, frames(out["again"])),
         "| 2 clips | quorvandine | %.2f s | %d MiB | %s |" % (tt, tm // 1024, frames(out["two"])),
         "| 4 clips | quorvandine | %.2f s | %d MiB | %s |" % (memory["four"][0], m4 // 1024, frames(out["four"])),
         "| 40 clips | quorvandine | %.2f s | %d MiB | %s |" % (memory["forty"][0], m40 // 1024, frames(out["forty"])),
         "",
         "- %d clips: quorvandine takes %.2fx the time of the same clips concatenated without transitions (goal: "
         "at most 1.10x), %.2fx that of the concatenation as long as the join, and %.2fx the time of the encoder "
         "alone on the join's own frames; %.2fx the peak memory of the two-clip join (goal: at most 1.10x)." % (
             COUNT, qt / wt, qt / ct, qt / at, qm / tm),
         "- Against ffmpeg's chained xfade on the same %d clips: %.2fx its time and %.2fx its peak memory." % (
             COUNT, qt / xt, qm / xm),
         "- Peak memory of the 40-clip join against the 4-clip join: %+.1f%% (goal: within 10%%)." % (
             100.0 * (m40 - m4) / m4),
         ""]
section = "\n".join(lines)

write_section(report, HEADING, section)
print(section)
