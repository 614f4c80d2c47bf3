#!/usr/bin/env python3
"""The browser page and its WebAssembly core, in Node and in real Chromium.

web_test.py --web build/web --cases web_cases --tool quorvandine WHAT
  core_node  the wasm core in Node against the native core, byte for byte
  plan       one table of joins through the page's plan (Node) and the tool
  core_page  the same inside the page, in Chromium
  join       a join through the page's file input and download, read by ffprobe
  refusals   a text file, a cut longer than a clip, a size H.264 has no level for:
             one line each; a cancelled export saves nothing
  offline    the page loaded again with its server stopped
  screenshot docs/web.png: the page with the join's clips, a cut half-way
Exits 77 (skipped), saying why, when the page is not built or Node or
Chromium is missing.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
import tooltest  # noqa: E402
from tooltest import check  # noqa: E402


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(77)


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def cases_file(cases_exe, workdir):
    path = os.path.join(workdir, "cases.jsonl")
    with open(path, "w") as f:
        subprocess.run([cases_exe], stdout=f, check=True)
    return path


PALETTE = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255)]


def make_table_clips(case, work):
    """Each of a case's clips a solid colour of the palette, as join_table.mjs names them."""
    names = []
    for k, c in enumerate(case["clips"]):
        colour = "0x%02x%02x%02x" % PALETTE[k]
        if "photo" in c:
            name = "clip%d.png" % k
            tooltest.ffmpeg("-f", "lavfi", "-i", "color=c=%s:size=%dx%d" % (colour, *c["photo"]),
                            "-frames:v", "1", os.path.join(work, name))
        else:
            name = "clip%d.mkv" % k
            tooltest.ffmpeg("-f", "lavfi", "-i", "color=c=%s:size=160x120:rate=%d/%d" % (colour, *c["rate"]),
                            "-frames:v", str(c["frames"]), "-pix_fmt", "yuv420p", "-c:v", "ffv1",
                            os.path.join(work, name))
        names.append(name)
    return names


def frame_labels(frames, width, height):
    """Each frame as the palette colours it shows: (k,) for one clip, (k, k + 1) mixed."""
    labels = []
    for f in frames:
        seen = set()
        # The colours' blends along the box's edges (4:2:0 chroma) count for neither.
        for b, g, r in {f[i:i + 3] for i in range(0, width * height * 3, 3)}:
            seen.update(k for k, p in enumerate(PALETTE)
                        if sum((x - y) ** 2 for x, y in zip((r, g, b), p)) < 60 ** 2)
        labels.append(tuple(sorted(seen)))
    return labels


def tool_plan(tool, case, work):
    """The tool's join of a case as its frames show it: parts, cuts, transitions, total."""
    names = make_table_clips(case, work)
    raw = os.path.join(work, "join.raw")
    directions = ",".join(case["directions"])
    r = subprocess.run([tool, "-q", "-y", "--no-audio", "--duration",
                        ",".join("%g" % d for d in case["durations"]), "--direction", directions,
                        "--still", "%g" % case["still"], "--dump-raw", raw, *names, "-o", "join.mkv"],
                       cwd=work, capture_output=True, text=True)
    if r.returncode != 0:
        return {"refused": r.stderr.strip()}
    info = tooltest.probe(os.path.join(work, "join.mkv"))
    width, height = info["width"], info["height"]
    num, den = (int(x) for x in info["r_frame_rate"].split("/"))
    labels = frame_labels(tooltest.split_raw(raw, width, height), width, height)
    cuts, transitions = [], []
    for k in range(len(case["clips"]) - 1):
        mixed = [i for i, l in enumerate(labels) if l == (k, k + 1)]
        # Frame 0 of a transition shows clip k alone, its last frame clip k + 1 alone.
        cuts.append(mixed[0] - 1 if mixed else None)
        transitions.append(mixed[-1] - mixed[0] + 3 if mixed else None)
    parts = []
    for k in range(len(case["clips"])):
        start = cuts[k - 1] if k > 0 else 0
        end = cuts[k] + transitions[k] if k < len(cuts) else len(labels)
        parts.append(end - start)
    return {"width": width, "height": height, "rate": [num, den], "parts": parts, "cuts": cuts,
            "transitions": transitions, "total": len(labels)}


def check_plan(tool, cases_json, work):
    table = json.load(open(cases_json))["cases"]
    r = subprocess.run(["node", os.path.join(HERE, "plan_node.mjs"), cases_json],
                       capture_output=True, text=True, check=True)
    page = [json.loads(l) for l in r.stdout.splitlines()]
    for case, mine in zip(table, page):
        sub = os.path.join(work, "case%d" % table.index(case))
        os.makedirs(sub)
        tool_got = tool_plan(tool, case, sub)
        if "refused" in case:
            check(case["refused"] in mine.get("refused", ""),
                           "%s: the page refuses with %r" % (case["name"], mine))
            check(case["refused"] in tool_got.get("refused", ""),
                           "%s: the tool refuses with %r" % (case["name"], tool_got))
            continue
        want = case["expect"]
        for who, got in (("page", mine), ("tool", tool_got)):
            for key, value in want.items():
                check(got.get(key) == value, "%s: the %s's %s is %r, expected %r" % (
                    case["name"], who, key, got.get(key), value))
    tooltest.finish()


# The join the page exports in the tests: two clips of other codecs and
# shapes (each with a tone; the second padded into the first's 4:3) and a
# photo between them; 0.5 s at 25 fps is 12.5
# frames, 13; the photo lasts 1.2 s, 30 frames.
JOIN = {"files": ["a.mp4", "photo.png", "b.webm"], "still": 1.2, "duration": 0.5,
        "direction": "alternate", "out": "joined.webm", "pictures": [[0, 6], [1, 4]],
        "border": 5, "style": "soft", "colour": "#ff2080"}
TONES = {"a.mp4": 440, "b.webm": 1000}


def make_join_clips(work):
    tooltest.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "2", "-pix_fmt", "yuv420p",
                    "-c:v", "libx264", "-c:a", "aac", "-ac", "2", os.path.join(work, "a.mp4"))
    tooltest.ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=400x240:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=1000:sample_rate=48000", "-t", "2", "-pix_fmt", "yuv420p",
                    "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus",
                    os.path.join(work, "b.webm"))
    tooltest.ffmpeg("-f", "lavfi", "-i", "smptehdbars=size=320x240", "-frames:v", "1",
                    os.path.join(work, "photo.png"))


def expected_join(fps=25):
    """The join by the tool's rules, worked out here: parts, cuts, total."""
    parts = [round(2 * fps), round(1.2 * fps), round(2 * fps)]
    n = int(0.5 * fps + 0.5)
    cuts = [parts[0] - n, parts[0] + parts[1] - 2 * n]
    return parts, n, cuts, sum(parts) - 2 * n


def psnr(x, y):
    se = sum((a - b) ** 2 for a, b in zip(x, y))
    return 99.0 if se == 0 else 10 * math.log10(255 ** 2 * len(x) / se)


def check_join(a, work):
    out = os.path.join(work, JOIN["out"])
    parts, n, cuts, total = expected_join()
    plan = json.load(open(os.path.join(work, "plan.json")))
    check([c["at"] for c in plan["cuts"]] == cuts and plan["total"] == total,
          "the page's plan: cuts %s, %d frames; expected %s, %d" % (
              [c["at"] for c in plan["cuts"]], plan["total"], cuts, total))
    v = tooltest.probe(out)
    check(v.get("codec_name") == "vp9" and int(v.get("nb_read_frames", 0)) == total and
          v.get("r_frame_rate") == "25/1" and (v.get("width"), v.get("height")) == (320, 240),
          "the export's picture: %s; expected vp9, %d frames at 25/1, 320x240" % (v, total))
    check(abs(v["duration"] - total / 25) < 0.03, "the export lasts %.3f s, expected %.3f" % (
        v["duration"], total / 25))
    s = tooltest.probe(out, "a:0", count=False)
    check(s.get("codec_name") == "opus" and s.get("channels") == 2,
          "the export's sound: %s; expected Opus, stereo" % s)
    m = tooltest.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                      "stream=codec_name,profile,level,nb_read_frames,r_frame_rate", "-of", "json",
                      out.replace(".webm", ".mp4")])
    streams = {x["codec_name"]: x for x in json.loads(m.stdout or "{}").get("streams", [])}
    h264 = streams.get("h264", {})
    check(h264.get("profile") == "High" and h264.get("level") == 13 and
          int(h264.get("nb_read_frames", 0)) == total and "opus" in streams,
          "the MP4 export: %s; expected H.264 High at level 1.3 (300 macroblocks a frame, 7500 a "
          "second), %d frames, "
          "and Opus" % (streams, total))
    # The tool on the same clips and settings: the same frame count.
    r = subprocess.run([a.tool, "-q", "-y", "--duration", "0.5", "--direction", "alternate",
                        "--border", "5", "--style", "soft", "--color", "ff2080",
                        "--still", "1.2", *JOIN["files"], "-o", "tool.mkv"], cwd=work,
                       capture_output=True, text=True)
    check(r.returncode == 0, "the tool joins the same clips: %s" % r.stderr.strip())
    t = tooltest.probe(os.path.join(work, "tool.mkv"))
    check(int(t.get("nb_read_frames", 0)) == total, "the tool's join has %s frames, the page's %s" % (
        t.get("nb_read_frames"), v.get("nb_read_frames")))
    # A transition frame against the native core run on the page's own
    # decoded pictures: nearer it than the frames beside it.
    for shot in json.load(open(os.path.join(work, "pictures.json"))):
        k, i = shot["cut"], shot["i"]
        base = os.path.join(work, "cut%d_%d" % (k, i))
        r = subprocess.run([a.cases, "compose", str(shot["width"]), str(shot["height"]),
                            repr(shot["progress"]), "1" if shot["shrink"] else "0", base + "_a.rgba",
                            base + "_b.rgba", base + "_want.rgba", str(JOIN["border"]),
                            str(["border", "soft", "shadow"].index(JOIN["style"])), JOIN["colour"][1:]])
        check(r.returncode == 0, "the native core composes cut %d frame %d" % (k, i))
        rgba = open(base + "_want.rgba", "rb").read()
        want = bytes(b for j, b in enumerate(rgba) if j % 4 != 3)
        first = cuts[k] + i - 1
        data = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-vf",
                               "select=between(n\\,%d\\,%d)" % (first, first + 2), "-fps_mode",
                               "passthrough", "-pix_fmt", "rgb24", "-f", "rawvideo", "-"],
                              capture_output=True, check=True).stdout
        size = 320 * 240 * 3
        frames = [data[j:j + size] for j in range(0, len(data), size)]
        if len(frames) != 3:
            check(False, "cut %d frame %d: %d frames decoded around it" % (k, i, len(frames)))
            continue
        scores = [psnr(want, f) for f in frames]
        print("cut %d frame %d: %.1f dB, beside it %.1f and %.1f" % (k, i, scores[1], scores[0], scores[2]))
        check(scores[1] > 24 and scores[1] > max(scores[0], scores[2]) + 1,
              "cut %d frame %d (output frame %d): %.1f dB against the core's frame, %.1f and %.1f "
              "for the frames beside it" % (k, i, cuts[k] + i, scores[1], scores[0], scores[2]))
    # A frame of the last clip alone, fitted (pad) as the tool fits it: against
    # FFmpeg's scale and pad of that clip, and not stretched.
    j = n + 10
    page_frame = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-vf", "select=eq(n\\,%d)" % (cuts[1] + j),
                                 "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"],
                                capture_output=True, check=True).stdout
    b = os.path.join(work, "b.webm")
    for fit, low, high in (("pad", 22, 99), ("stretch", 0, 18)):
        want = tooltest.raw_frames(b, 320, 240, vf=tooltest.conform(320, 240, 25, (400, 240), fit))[j]
        score = psnr(want, page_frame)
        print("b.webm frame %d: %.1f dB against FFmpeg%s %s" % (j, score, "'s", fit))
        check(low < score <= high, "b.webm's frame %d in the join: %.1f dB against FFmpeg's %s, expected "
              "%d to %d" % (j, score, fit, low, high))
    # The sound's crossfades hug the transitions, in the page's join as in the tool's.
    names = JOIN["files"]
    for who, path in (("page", out), ("tool", os.path.join(work, "tool.mkv"))):
        full = {440: tooltest.level(path, 0.3, 1.2, 440), 1000: tooltest.level(path, 3.0, 3.9, 1000)}
        for k, at in enumerate(cuts):
            tooltest.check_crossfade("%s: cut %d" % (who, k + 1), path, at / 25, (at + n) / 25,
                                     TONES.get(names[k + 1]), TONES.get(names[k]), full)


def node(*args, env=None):
    r = subprocess.run(["node", *args], env=env)
    return r.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--web", required=True)
    ap.add_argument("--cases", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("what")
    a = ap.parse_args()
    a.tool = os.path.abspath(a.tool)
    return run(a)


def run(a):
    wasm = os.path.join(a.web, "quorvandine.wasm")
    if not os.path.exists(wasm):
        skip(f"{wasm} is not built (make web needs emscripten)")
    if shutil.which("node") is None:
        skip("no node on PATH")
    work = tooltest.workdir("web_" + a.what)
    cases = cases_file(a.cases, work)
    a.cases = os.path.abspath(a.cases)
    if a.what == "plan":
        check_plan(a.tool, os.path.join(HERE, "join_cases.json"), work)
    if a.what == "core_node":
        sys.exit(node(os.path.join(HERE, "core_node.mjs"), wasm, cases))
    browser = chromium()
    if browser is None:
        skip("no chromium on PATH")
    if not os.path.isdir(os.path.join(ROOT, "web", "node_modules", "playwright-core")):
        skip("web/node_modules has no playwright-core (npm ci in web/)")
    job = dict(JOIN)
    if a.what in ("join", "offline", "screenshot"):
        make_join_clips(work)
    if a.what == "screenshot":
        job.update(size="640x480", scrub=7, duration=0.6, shot=os.path.join(ROOT, "docs", "web.png"))
    if a.what == "refusals":
        make_join_clips(work)
        with open(os.path.join(work, "notes.txt"), "w") as f:
            f.write("not a clip\n")
        job = {"refusals": [
            {"what": "a text file", "files": ["notes.txt"], "exportDisabled": True,
             "says": "notes.txt: not a video or a picture this browser can read"},
            {"what": "a cut longer than a clip", "files": ["a.mp4", "b.webm"], "duration": 3,
             "exportDisabled": True, "says": "a.mp4: 2 s long, shorter than the 3 s transition out of it"},
            {"what": "a join that fits", "files": ["a.mp4", "b.webm"], "duration": 1,
             "exportDisabled": False, "says": "b.webm: added (vp9, 400x240, 25 fps, 2.00 s, sound opus)"}]}
    env = dict(os.environ, QV_CHROMIUM=browser, QV_WEB=os.path.abspath(a.web),
               QV_CASES=cases, QV_WORK=work, QV_JOB=json.dumps(job))
    rc = node(os.path.join(HERE, "page_test.mjs"), a.what, env=env)
    if rc != 0:
        sys.exit(rc)
    if a.what == "join":
        check_join(a, work)
    tooltest.finish()


if __name__ == "__main__":
    main()
