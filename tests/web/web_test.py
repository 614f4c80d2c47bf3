#!/usr/bin/env python3
"""The browser page and its WebAssembly core, in Node and in real Chromium.

web_test.py --web build/web --cases web_cases --tool quorvandine WHAT
  core_node  the wasm core in Node against the native core, byte for byte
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
    wasm = os.path.join(a.web, "quorvandine.wasm")
    if not os.path.exists(wasm):
        skip(f"{wasm} is not built (make web needs emscripten)")
    if shutil.which("node") is None:
        skip("no node on PATH")
    import tooltest
    work = tooltest.workdir("web_" + a.what)
    cases = cases_file(a.cases, work)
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
