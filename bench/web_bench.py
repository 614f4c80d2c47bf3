"""The browser page's join of many clips beside the tool's, in one run:
web_bench.py TOOL WEBDIR WORKDIR PERFORMANCE.md

Makes 20 different 1920x1080 30 fps H.264 clips of 3 s with 48 kHz stereo AAC (kept in
WORKDIR), then joins them with a 1 s transition at every cut: the page in headless Chromium
(its file input, its export, its download; WebM VP9 + Opus, then MP4 H.264 + Opus), the peak
resident memory of the tab (its renderer) and of the whole browser sampled every 100 ms; and
quorvandine on the same clips under /usr/bin/time -v (H.264, its default, and VP9). Writes the
section "The page in the browser" of PERFORMANCE.md."""
import json
import os
import shutil
import subprocess
import sys

from bench_runs import frames, generated_clip, load, timed, write_section

tool, web, work, report = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
HEADING = "## The page in the browser"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COUNT, SECONDS = int(os.environ.get("WEB_BENCH_CLIPS", "20")), 3
LOAD = load()


clips = [generated_clip(work, k, SECONDS) for k in range(COUNT)]
names = [os.path.basename(c) for c in clips]
browser = shutil.which("chromium") or "/usr/bin/chromium"
job = {"files": names, "still": 3, "duration": 1, "direction": "grow", "formats": ["webm", "mp4"]}
env = dict(os.environ, QV_CHROMIUM=browser, QV_WEB=os.path.abspath(web), QV_CASES="", QV_WORK=os.path.abspath(work),
           QV_JOB=json.dumps(job))
subprocess.run(["node", os.path.join(ROOT, "tests", "web", "page_test.mjs"), "bench"], env=env, check=True,
               stdout=subprocess.DEVNULL)
page = json.load(open(os.path.join(work, "bench.json")))
listing = os.path.join(work, "list.txt")
open(listing, "w").write("".join(n + "\n" for n in names))
tool_runs = {}
for codec, out in (("h264", "tool.mp4"), ("vp9", "tool.webm")):
    tool_runs[codec] = timed([tool, "-q", "-y", "--clips", listing, "--duration", "1", "--codec", codec,
                              "-o", os.path.join(work, out)])
want = COUNT * SECONDS * 30 - (COUNT - 1) * 30

lines = [HEADING, "",
         "`bench/web_bench.py`: 20 different 1920x1080 30 fps H.264 clips of 3 s with stereo AAC, a 1 s "
         "transition at every cut (%d frames out), joined by the page in headless Chromium (its file input, "
         "export and download) and by `quorvandine` on the same clips, in the same run; load %s. The page's "
         "memory is the peak resident size of the tab (its renderer process) and of the whole browser, sampled "
         "every 100 ms; the tool's is its peak resident size." % (want, LOAD), "",
         "| Join | Wall s | Peak memory | Frames | Ratio to the tool (same codec) |", "|---|---:|---:|---:|---:|"]
tool_secs = {"webm": tool_runs["vp9"][0], "mp4": tool_runs["h264"][0]}
for r in page:
    count = frames(os.path.join(work, "bench.%s" % r["format"]), count=True)
    lines.append("| page, %s | %.1f | tab %.0f MiB, browser %.0f MiB | %s | %.1fx |" % (
        "WebM VP9 + Opus" if r["format"] == "webm" else "MP4 H.264 + Opus", r["seconds"],
        r["peakKB"]["tab"] / 1024, r["peakKB"]["all"] / 1024, count, r["seconds"] / tool_secs[r["format"]]))
for codec, (secs, kb) in tool_runs.items():
    out = os.path.join(work, "tool.mp4" if codec == "h264" else "tool.webm")
    lines.append("| quorvandine, %s | %.1f | %.0f MiB | %s | 1.0x |" % (
        "H.264 (x264 veryfast, crf 18) + AAC" if codec == "h264" else "VP9 (libvpx, crf) + Opus", secs, kb / 1024,
        frames(out, count=True)))
lines += ["", "Where the page's export spends its time (ms, from the page's own counters; the encoder runs "
          "beside the rest, so waiting on it counts as encode):", "",
          "| Export | Decode and fit | Read back | Core (wasm) | Encode | Sound |", "|---|---:|---:|---:|---:|---:|"]
for r in page:
    s = r["spent"]
    lines.append("| %s | %.0f | %.0f | %.0f | %.0f | %.0f |" % (
        r["format"], s["decode"], s["readBack"], s["core"], s["encode"], s["sound"]))
write_section(report, HEADING, "\n".join(lines) + "\n")
print("\n".join(lines))
