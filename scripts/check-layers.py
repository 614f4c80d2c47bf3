#!/usr/bin/env python3
"""Fails when an #include runs against the direction the folders build on.

platform/ is the bottom (the Windows seam and the pool); the renderer core
(render/ minus the request side) sees only itself and the pool; hostlib/
(the stand-in KRM32 library, a layer over the core's decoration) sits on
both; the .krm's request side in render/ may add the Windows seam and
hostlib/; plugin/ may see all of those and resources/. The hosts of the core
(frei0r/, mlt/) see the core alone: never the stand-in, the request side or
the plug-in's contract. The tools (tools/) see the core, the pool and the
plug-in's contract; tools/common/ is theirs to share and sees none of the
others. Inside tools/quorvandine/ each file (a header and its .cpp as one)
has a rank, from the settings to main.cpp, and includes only files of a lower
rank, so that no include runs back and none makes a loop; a new file gets its
rank in TOOL_RANKS. Run from CTest.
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
    if top == "tools" and len(path.parts) > 2:
        return "tools/" + path.parts[1]
    return top


# tools/quorvandine/, bottom first: the settings and messages, the pieces of
# FFmpeg (graph, decode, encoder, muxer, the input file), the clips, the stages
# of a clip's reading (demux, picture and sound filters) and the sinks, the
# encode stage, the scheduler that owns every thread and queue of a run, the
# stages that run on the caller's thread (render, sound), the pipeline, the
# plan of the job, and main.cpp.
TOOL_RANKS = [
    ["messages", "interrupt", "settings", "trust", "progress_bar", "scale", "sound_format"],
    ["av_ptr", "inputs", "krm_pieces", "options"],
    ["output_format"],
    ["graph"],
    ["segmented_graph"],
    ["image", "clip_file", "encoder", "muxer", "sound_mix", "outputs"],
    ["image_converter"],
    ["font", "decode", "input_file", "engine"],
    ["clips", "sheet"],
    ["media"],
    ["demux", "picture_filter", "sound_filter", "measure", "sinks", "job"],
    ["builtin_source", "video_sink", "gif_sink", "picture_sinks", "encode"],
    ["scheduler"],
    ["render_stage", "sound_feed"],
    ["pipeline"],
    ["plan"],
    ["main"],
]
RANK = {name: n for n, names in enumerate(TOOL_RANKS) for name in names}


ALLOWED = {
    "platform": {"platform"},
    "hostlib": {"hostlib", "platform", "core"},
    "core": {"core"},
    "request": {"core", "request", "platform", "hostlib"},
    "resources": {"resources", "platform"},
    "plugin": {"plugin", "core", "request", "platform", "hostlib", "resources"},
    "frei0r": {"frei0r", "core"},
    "mlt": {"mlt", "core"},
    "tools/common": {"tools/common", "core", "plugin"},
    "tools/krm_host": {"tools/krm_host", "tools/common", "core", "plugin"},
    "tools/quorvandine": {"tools/quorvandine", "tools/common", "core", "platform", "plugin"},
}

failures = []
tool_includes = {}  # tools/quorvandine: file -> the files it includes there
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
            if mine == theirs == "tools/quorvandine" and target.stem != src.stem:
                tool_includes.setdefault(src.stem, []).append((rel, n, target.stem))


def rank_failures():
    found = []
    for unit in sorted(set(tool_includes) | {p.stem for p in (ROOT / "tools/quorvandine").glob("*.[ch]*")}):
        if unit not in RANK:
            found.append(f"tools/quorvandine/{unit}: no rank in TOOL_RANKS")
    for unit, includes in sorted(tool_includes.items()):
        for rel, n, target in includes:
            if unit in RANK and target in RANK and RANK[target] >= RANK[unit]:
                found.append(f"{rel}:{n}: {unit} (rank {RANK[unit]}) includes {target}.h "
                             f"(rank {RANK[target]}): a tool file includes only lower ranks")
    return found


def loops():
    """Every include loop among tools/quorvandine's files, each once."""
    graph = {u: sorted({t for _, _, t in inc}) for u, inc in tool_includes.items()}
    found, state, path = [], {}, []

    def visit(u):
        state[u] = "open"
        path.append(u)
        for t in graph.get(u, []):
            if state.get(t) == "open":
                found.append(" -> ".join(path[path.index(t):] + [t]))
            elif t not in state:
                visit(t)
        path.pop()
        state[u] = "done"

    for u in sorted(graph):
        if u not in state:
            visit(u)
    return [f"tools/quorvandine: include loop {loop}" for loop in found]


failures += rank_failures() + loops()

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
