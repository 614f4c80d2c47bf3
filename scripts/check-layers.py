#!/usr/bin/env python3
"""Fails when an #include runs against the direction the folders build on.

platform/ is the bottom (the Windows seam and the pool); the renderer core
(render/ minus the request side) sees only itself and the pool; hostlib/
(the stand-in KRM32 library, a layer over the core's decoration) sits on
both; the .krm's request side in render/ may add the Windows seam and
hostlib/; plugin/ may see all of those and resources/. The hosts of the core
(frei0r/, mlt/) see the core alone: never the stand-in, the request side or
the plug-in's contract. Run from CTest.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
REQUEST_SIDE = {"decorated_frame", "frame_job", "scratch"}
CORE_PLATFORM = {"platform/thread_pool.h"}


def layer(path):
    top = path.parts[0]
    if top == "render":
        return "request" if path.stem in REQUEST_SIDE else "core"
    return top


ALLOWED = {
    "platform": {"platform"},
    "hostlib": {"hostlib", "platform", "core"},
    "core": {"core"},
    "request": {"core", "request", "platform", "hostlib"},
    "resources": {"resources", "platform"},
    "plugin": {"plugin", "core", "request", "platform", "hostlib", "resources"},
    "frei0r": {"frei0r", "core"},
    "mlt": {"mlt", "core"},
}

failures = []
for folder in ALLOWED:
    base = "render" if folder in ("core", "request") else folder
    for src in sorted((ROOT / base).glob("*.[ch]*")):
        rel = src.relative_to(ROOT)
        mine = layer(rel)
        if mine != folder:
            continue
        for n, line in enumerate(src.read_text().splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            target = pathlib.Path(m.group(1))
            if len(target.parts) < 2:
                continue  # a file beside it (the resource script's own header)
            theirs = layer(target)
            ok = theirs in ALLOWED[mine] or (mine == "core" and m.group(1) in CORE_PLATFORM)
            if not ok:
                failures.append(f"{rel}:{n}: {mine} includes {m.group(1)} ({theirs})")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
