#!/usr/bin/env python3
"""Adds the section on frames written by several threads to PERFORMANCE.md.

  report_threads.py NATIVE.json NATIVE-MT.json WIN32.tsv WIN32-MT.tsv OUT.md [BEFORE.tsv
                    [WIN32-MT-DEFAULT.tsv [WIN32-THRESHOLD.tsv]]]

NATIVE.json and WIN32.tsv are the single-core runs (the .krm with its
default, one thread), the -MT files the runs on several cores (the .krm with
QUORVANDINE_THREADS=4; WIN32-MT-DEFAULT.tsv the same sweep with nothing
set). BEFORE.tsv, where it exists, holds rounds of the one-thread 1920x1080
sweep of an earlier .krm and of this one in turns ("before N" / "now N"
before each line). WIN32-THRESHOLD.tsv holds the threaded sweep at sizes
near the .krm's threshold, each line after "default" or "4" (the setting).
The section replaces an earlier one of the same title, or goes at the end.
"""
import json
import re
import sys

TITLE = "## Frames on several threads"
SIZES = ["720x480", "1920x1080", "3840x2160"]
GOALS = {"720x480": 1.2, "1920x1080": 0.7, "3840x2160": 0.7}
SINGLE_GOAL_1080 = 1.55
DIRS = ["grow", "shrink"]
PROGRESS = ["0.100", "0.250", "0.500", "0.750", "0.900", "0.999"]
SMALL = ["160x120", "240x180", "320x240", "352x288", "480x360", "640x480"]
# The .krm both ways, from small to large: its threshold lies in between.
BOTH_WAYS = ["720x480", "960x540", "1280x720", "1920x1080", "3840x2160"]
# Two runs of one build differ by this much from round to round: a frame on
# four threads within it of one thread is no slower.
NO_SLOWER = 1.05
# The .krm's threshold (POOL_MIN_THREADED_BYTES_WIN).
KRM_MIN_THREADED_BYTES = 2 << 20


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if v else None


def load_native(path, counter="memcpy_ratio"):
    """name -> (median over the repetitions, [each repetition], threads)."""
    with open(path) as f:
        data = json.load(f)
    reps, medians, threads = {}, {}, {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if name.endswith("/manual_time"):
            name = name[: -len("/manual_time")]
        if counter not in b:
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b[counter]
        else:
            reps.setdefault(name, []).append(b[counter])
        if "threads" in b:
            threads[name] = int(b["threads"])
    out = {}
    for name in set(reps) | set(medians):
        r = reps.get(name, [])
        m = medians.get(name, sorted(r)[len(r) // 2] if r else None)
        out[name] = (m, r, threads.get(name))
    return out


def load_wine(path, column=2):
    """name -> ratio; a name given in several rounds, the median of them."""
    rounds, notes = {}, {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.strip().split("\t")
                if len(parts) in (3, 4) and len(parts) > column:
                    rounds.setdefault(parts[0], []).append(float(parts[column]))
                elif line.startswith("#"):
                    key, _, value = line[1:].strip().partition(" ")
                    notes[key] = value
    except FileNotFoundError:
        pass
    return {name: median(v) for name, v in rounds.items()}, notes


def load_before(path):
    """The rounds of an earlier commit's .krm ("before") and this one ("now"):
    {which: {round: {name: ratio}}}, and the earlier commit."""
    rounds, commit = {}, None
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("# before "):
                    commit = line.split()[2]
                    continue
                parts = line.rstrip("\n").split("\t")
                if len(parts) != 4:
                    continue
                which, rnd = parts[0].split()
                rounds.setdefault(which, {}).setdefault(rnd, {})[parts[1]] = float(parts[3])
    except FileNotFoundError:
        return None, None
    if "before" not in rounds or "now" not in rounds:
        return None, None
    return rounds, commit


def load_threshold(path):
    """{setting: {name: (all calls, median call)}}, each the median of the rounds."""
    rounds = {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) != 5:
                    continue
                rounds.setdefault(parts[0], {}).setdefault(parts[1], []).append(
                    (float(parts[3]), float(parts[4])))
    except FileNotFoundError:
        pass
    return {k: {n: (median([x[0] for x in v]), median([x[1] for x in v]))
                for n, v in names.items()} for k, names in rounds.items()}


def worst(lookup, kind, size):
    """Worst ratio over the sweep in both directions, and where."""
    found = []
    for d in DIRS:
        for p in PROGRESS:
            r = lookup("%s/%s/%s/%s" % (kind, size, d, p))
            if r is not None:
                found.append((r, "%s %s" % (d, p)))
    return max(found) if found else None


def fmt(w):
    return "-" if w is None else "%.2f (%s)" % w


def fmt1(r):
    return "-" if r is None else "%.2f" % r


def verdict(w, goal):
    if w is None:
        return "-"
    return "met" if w[0] <= goal else "**not met**"


def both_ways(w, winemt, winecall):
    """The .krm by default and with QUORVANDINE_THREADS=4, on the shared cores."""
    default_mt = load_wine(sys.argv[7])[0] if len(sys.argv) > 7 else {}
    default_call = load_wine(sys.argv[7], 3)[0] if len(sys.argv) > 7 else {}
    near = load_threshold(sys.argv[8]) if len(sys.argv) > 8 else {}
    if not default_mt:
        return

    def lookup(setting, column):
        def get(name):
            if setting == "4":
                r = (winemt if column == 0 else winecall).get(name)
            else:
                r = (default_mt if column == 0 else default_call).get(name)
            if r is None and name in near.get(setting, {}):
                r = near[setting][name][column]
            return r
        return get

    w("The `.krm` both ways on the same shared cores: by default (nothing set: every frame on "
      "the caller's thread) and with `QUORVANDINE_THREADS=4` (frames of 2 MiB or more on the "
      "Windows thread pool), worst over the sweep (all calls / median call), and the worst "
      "per-case ratio of four threads to the default (median call; within %.2f is no slower, "
      "the spread of one build between rounds). 960x540 and 1280x720 lie either side of the "
      "2 MiB threshold." % NO_SLOWER)
    w("")
    w("| Size | output | default | `QUORVANDINE_THREADS=4` | worst 4 threads / default | "
      "no slower |")
    w("|---|---|---|---|---|---|")
    for size in BOTH_WAYS:
        wd, ht = (int(x) for x in size.split("x"))
        d_all, d_call = worst(lookup("default", 0), "mt-apply", size), \
            worst(lookup("default", 1), "mt-apply", size)
        t_all, t_call = worst(lookup("4", 0), "mt-apply", size), \
            worst(lookup("4", 1), "mt-apply", size)
        if not d_all and not t_all:
            continue
        per_case = []
        for d in DIRS:
            for p in PROGRESS:
                name = "mt-apply/%s/%s/%s" % (size, d, p)
                a, b = lookup("default", 1)(name), lookup("4", 1)(name)
                if a and b:
                    per_case.append((b / a, "%s %s" % (d, p)))
        rel = max(per_case) if per_case else None
        w("| %s | %.1f MiB | %s / %s | %s / %s | %s | %s |" % (
            size, wd * ht * 3 / 1048576.0, fmt(d_all), fmt(d_call), fmt(t_all), fmt(t_call),
            fmt(rel), "-" if rel is None else ("yes" if rel[0] <= NO_SLOWER else "**no**")))
    w("")


def main():
    nat1_path, natmt_path, wine1_path, winemt_path, out_md = sys.argv[1:6]
    nat1 = load_native(nat1_path)
    natmt = load_native(natmt_path)
    natcall = load_native(natmt_path, "call_ratio_p50")
    wine1, _ = load_wine(wine1_path)
    winemt, winenotes = load_wine(winemt_path)
    winecall, _ = load_wine(winemt_path, 3)

    def ncall(name):
        v = natcall.get(name)
        return v[0] if v else None

    def n1(name):
        v = nat1.get(name)
        return v[0] if v else None

    def nmt(name):
        v = natmt.get(name)
        return v[0] if v else None

    def nmt_worst_rep(name):
        # The worst repetition: how far the noise of the machine reaches.
        v = natmt.get(name)
        return max(v[1]) if v and v[1] else None

    threads = None
    for name, v in natmt.items():
        if name.startswith("mt-apply/") and v[2]:
            threads = v[2]
            break

    L = []
    w = L.append
    w(TITLE)
    w("")
    w("Written by `make bench` (`bench/report_threads.py`). Natively a frame of 256 KiB or "
      "more, in the `.krm` one of 2 MiB or more when its host's process sets "
      "`QUORVANDINE_THREADS` to 2 or more, is cut into slices of rows, four per thread and of about equal work (a box row counts twice "
      "its scaled pixels), each edge inside the box on a row where the scaler starts a pass; "
      "the calling thread takes slices too and the call returns when every slice is written. "
      "Natively the other threads are a small pool of our own, under Wine the real "
      "`Quorvandine.krm` uses the Windows thread pool (one work object per call, waited "
      "for and closed before the call returns). Natively at most 4 threads by default, one "
      "per 128 KiB of output, never more than the processors the process may use; "
      "`QUORVANDINE_THREADS=N` or the tools' `--threads N` set the limit. The `.krm` renders "
      "on the caller's thread alone unless `QUORVANDINE_THREADS` asks for threads: its "
      "columns here are with `QUORVANDINE_THREADS=4`, and its default is in the tables "
      "after.")
    w("")
    w("Every ratio is to a **single-threaded** `memcpy` of the same region, timed after each "
      "call as in the tables above. These runs are not pinned (%s cores), the native frames "
      "use %s threads; the one-thread rows come from the single-core run above (natively the "
      "worker policy finds one processor, the `.krm` runs with its default, one thread). \"All "
      "calls\" is the total time of the frames over that of their memcpys (native: median of "
      "five repetitions; Wine: median of nine samples, and of three rounds of those); "
      "\"median call\" is the median of the per-call ratios of the same runs, which a thread "
      "stalled now and then by the machine's other work does not move. On a machine shared with other work (see the load in the "
      "machine block above) the two differ most where a "
      "stalled thread holds a frame up; the last column gives the worst single native "
      "repetition of the worst case, to show how far the noise reaches. A frame below the "
      "`.krm`'s threshold (720x480) stays on one thread there: its goal column is the "
      "native one." % (
          winenotes.get("cores", "all"), threads if threads else "the default"))
    w("")
    w("Worst over the sweep in both directions:")
    w("")
    w("| Size | goal | native, median call | native, all calls | Wine (.krm), median call | "
      "Wine (.krm), all calls | goal met (median call / all calls) | memcpy on all threads, "
      "native / Wine | OpenCV resize, its threads | worst native repetition |")
    w("|---|---|---|---|---|---|---|---|---|---|")
    for size in SIZES:
        goal = GOALS[size]
        nc = worst(ncall, "mt-apply", size)
        nw = worst(nmt, "mt-apply", size)
        wc = worst(lambda n: winecall.get(n), "mt-apply", size)
        ww = worst(lambda n: winemt.get(n), "mt-apply", size)
        # Below its threshold the .krm renders on one thread whatever it is
        # asked: the goal is the native one, the .krm's is to be no slower
        # (the both-ways table).
        wd, ht = (int(x) for x in size.split("x"))
        krm_sliced = wd * ht * 3 >= KRM_MIN_THREADED_BYTES
        calls = max([x for x in (nc, wc if krm_sliced else None) if x is not None], default=None)
        totals = max([x for x in (nw, ww if krm_sliced else None) if x is not None],
                     default=None)
        cv = worst(nmt, "mt-opencv", size)
        rep = nmt_worst_rep("mt-apply/%s/%s" % (size, nw[1].replace(" ", "/"))) if nw else None
        w("| %s | %.2f | %s | %s | %s | %s | %s / %s | %s / %s | %s | %s |" % (
            size, goal, fmt(nc), fmt(nw), fmt(wc), fmt(ww), verdict(calls, goal),
            verdict(totals, goal), fmt1(nmt("mt-memcpy/" + size)),
            fmt1(winemt.get("mt-memcpy/" + size)), fmt(cv), fmt1(rep)))
    w("")
    both_ways(w, winemt, winecall)
    w("One thread per frame (natively `QUORVANDINE_THREADS=1`, the `.krm` by default), worst "
      "over the sweep:")
    w("")
    w("| Size | native, one core | native, limit 1 on the shared cores | Wine (.krm) default, one "
      "core |")
    w("|---|---|---|---|")
    for size in SIZES:
        w("| %s | %s | %s | %s |" % (
            size, fmt(worst(n1, "apply", size)), fmt(worst(nmt, "mt-apply1", size)),
            fmt(worst(lambda n: wine1.get(n), "apply", size))))
    single_nat = worst(n1, "apply", "1920x1080")
    w("")
    before, before_commit = load_before(sys.argv[6]) if len(sys.argv) > 6 else (None, None)
    w("Goal for one thread at 1920x1080: no worse than before frames were sliced (about %.2f "
      "natively); native %s." % (SINGLE_GOAL_1080, verdict(single_nat, SINGLE_GOAL_1080)))
    w("")
    if before:
        # The same sweep of the .krm before slicing and of this one, in turns:
        # both builds see the same machine, which a ratio from another run
        # does not.
        size = "1920x1080"
        rows = {}
        for key in ("before", "now"):
            per_round = [worst(lambda n, r=r: r.get(n), "apply", size)
                         for r in before[key].values()]
            per_round = [x for x in per_round if x]
            names = set().union(*(r.keys() for r in before[key].values()))
            med = {n: median([r[n] for r in before[key].values() if n in r]) for n in names}
            rows[key] = (worst(lambda n: med.get(n), "apply", size),
                         min(x[0] for x in per_round) if per_round else None,
                         max(x[0] for x in per_round) if per_round else None,
                         sum(med.values()) / len(med) if med else None)
        w("The `.krm` on one thread against the `.krm` of commit %s (the last one before frames "
          "were sliced), built from the history by `scripts/build-krm-at.sh` and timed at %s "
          "in turns with this one, pinned, %d rounds each (per case the median of the rounds):"
          % ((before_commit or "?")[:7], size, len(before["now"])))
        w("")
        w("| Build | worst ratio to memcpy | worst of single rounds | mean over the sweep |")
        w("|---|---|---|---|")
        for label, key in (("before slicing", "before"), ("this one", "now")):
            wv, lo, hi, mean = rows[key]
            w("| %s | %s | %s-%s | %s |" % (label, fmt(wv), fmt1(lo), fmt1(hi), fmt1(mean)))
        w("")
        wb, wn = rows["before"][0], rows["now"][0]
        if wb and wn:
            # Two runs of one build differ by more than this from round to
            # round (the range above), so a closer match is no difference.
            tolerance = 1.03
            w("Wine goal (the worst case no higher than before, within 3%%): %.2f against %.2f, "
              "%s." % (wn[0], wb[0], "met" if wn[0] <= wb[0] * tolerance else "**not met**"))
            w("")
    w("Where the threshold comes from: `apply` at progress 0.5 (grow) on small frames, every "
      "frame sliced, with 1, 2 and 4 threads (native, ratio to the single-threaded memcpy). "
      "Back-to-back frames find the workers still awake; a host that renders one frame now "
      "and then pays for waking them, so the policy stays on the safe side of where 2 "
      "threads start to win.")
    w("")
    w("| Size | output | 1 thread | 2 threads | 4 threads |")
    w("|---|---|---|---|---|")
    for size in SMALL:
        wd, ht = (int(x) for x in size.split("x"))
        cells = [fmt1(nmt("mt-small/%s/%d" % (size, t))) for t in (1, 2, 4)]
        w("| %s | %d KiB | %s |" % (size, wd * ht * 3 // 1024, " | ".join(cells)))
    w("")
    w("Per frame the column plan and the scaler's kernel choice are made once and shared by "
      "every slice (`ScaleRectPrepare`); the slices only read it.")
    w("")
    section = "\n".join(L)

    with open(out_md) as f:
        text = f.read()
    pattern = re.compile(re.escape(TITLE) + r"\n.*?(?=\n## |\Z)", re.S)
    if pattern.search(text):
        text = pattern.sub(lambda m: section.rstrip("\n") + "\n", text, count=1)
    else:
        text = text.rstrip("\n") + "\n\n" + section
    if not text.endswith("\n"):
        text += "\n"
    with open(out_md + ".tmp", "w") as f:
        f.write(text)
    import os
    os.replace(out_md + ".tmp", out_md)


if __name__ == "__main__":
    main()
