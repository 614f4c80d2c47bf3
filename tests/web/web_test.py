#!/usr/bin/env python3
"""The browser page and its WebAssembly core, in Node and in real Chromium.

web_test.py --web build/web --cases web_cases --tool quorvandine WHAT
  core_node  the wasm core in Node against the native core, byte for byte
  plan       one table of joins through the page's plan (Node) and the tool
  core_page  the same inside the page, in Chromium
  join       a join through the page's file input and download, read by ffprobe
  refusals   a text file, a cut longer than a clip: one line each
  offline    the page loaded again with its server stopped
Exits 77 (skipped), saying why, when the page is not built or Node or
Chromium is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))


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
    import tooltest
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
    import tooltest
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
    import json
    import tooltest
    table = json.load(open(cases_json))["cases"]
    r = subprocess.run(["node", os.path.join(HERE, "plan_node.mjs"), cases_json],
                       capture_output=True, text=True, check=True)
    page = [json.loads(l) for l in r.stdout.splitlines()]
    for case, mine in zip(table, page):
        sub = os.path.join(work, "case%d" % table.index(case))
        os.makedirs(sub)
        tool_got = tool_plan(tool, case, sub)
        if "refused" in case:
            tooltest.check(case["refused"] in mine.get("refused", ""),
                           "%s: the page refuses with %r" % (case["name"], mine))
            tooltest.check(case["refused"] in tool_got.get("refused", ""),
                           "%s: the tool refuses with %r" % (case["name"], tool_got))
            continue
        want = case["expect"]
        for who, got in (("page", mine), ("tool", tool_got)):
            for key, value in want.items():
                tooltest.check(got.get(key) == value, "%s: the %s's %s is %r, expected %r" % (
                    case["name"], who, key, got.get(key), value))
    tooltest.finish()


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
    import tooltest
    work = tooltest.workdir("web_" + a.what)
    cases = cases_file(a.cases, work)
    if a.what == "plan":
        check_plan(a.tool, os.path.join(HERE, "join_cases.json"), work)
    if a.what == "core_node":
        sys.exit(node(os.path.join(HERE, "core_node.mjs"), wasm, cases))
    browser = chromium()
    if browser is None:
        skip("no chromium on PATH")
    if not os.path.isdir(os.path.join(ROOT, "web", "node_modules", "playwright-core")):
        skip("web/node_modules has no playwright-core (npm ci in web/)")
    env = dict(os.environ, QV_CHROMIUM=browser, QV_WEB=os.path.abspath(a.web),
               QV_CASES=cases, QV_TOOL=a.tool, QV_WORK=work)
    sys.exit(node(os.path.join(HERE, "page_test.mjs"), a.what, env=env))


if __name__ == "__main__":
    main()
