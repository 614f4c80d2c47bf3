#!/usr/bin/env python3
"""Writes the measured part of docs/PERFORMANCE.md from one run of both benchmarks.

  report.py NATIVE.json WIN32.tsv MACHINE.txt OUT.md [FREI0R.json]

OUT.md opens with a hand-written part (how the numbers are taken, what
runs, where the time goes) that ends at the MARKER line; that part is kept
as it is and everything after the marker is written anew. Every time is
turned into a ratio to the memcpy of the same region bytes measured in the
same run of the same program.
"""
import json
import os
import sys

SIZES = ["720x480", "1920x1080", "3840x2160"]
GOAL_SIZES = ["1920x1080", "3840x2160"]
DIRS = ["grow", "shrink"]
PROGRESS = ["0.100", "0.250", "0.500", "0.750", "0.900", "0.999"]
SCALE_CASES = ["shrink2x/1920x1080", "identity/1920x1080", "720to719/720x480"]
NATIVE_KINDS = ["apply", "plain", "opencv", "libyuv", "swscale"]
WINE_KINDS = ["apply", "plain"]
MARKER = ("<!-- Everything below this line is written by make bench (bench/report.py); "
          "the part above it is kept. -->")


def load_native(path):
    with open(path) as f:
        data = json.load(f)
    times = {}
    ratios = {}
    for b in data["benchmarks"]:
        # With repetitions the median aggregate is the number; without, the run.
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            name = b["run_name"]
        else:
            name = b["name"]
            if name in times:
                continue
        if name.endswith("/manual_time"):
            name = name[: -len("/manual_time")]
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        times[name] = b["real_time"] * scale
        if "memcpy_ratio" in b:
            ratios[name] = b["memcpy_ratio"]
    return times, ratios


def load_wine(path):
    times = {}
    ratios = {}
    with open(path) as f:
        for line in f:
            parts = line.strip().split("\t")
            if len(parts) == 3:
                times[parts[0]] = float(parts[1])
                ratios[parts[0]] = float(parts[2])
    return times, ratios


def ratio(run, name, base=None):
    """The interleaved ratio to memcpy that the benchmark measured."""
    times, ratios = run
    return ratios.get(name)


def fmt(r):
    return "-" if r is None else "%.2f" % r


RGBA_SCALE_CASES = ["shrink2x", "box0.25", "box0.75", "box0.999"]


def frei0r_section(w, nat_run, frei0r_run):
    """quorvandine.so: f0r_update2 on RGBA frames, beside the 3-byte apply."""
    size = "1920x1080"
    w("## frei0r plug-in: `f0r_update2` on RGBA frames (%s)" % size)
    w("")
    base = "rgba-memcpy/" + size
    times = frei0r_run[0]
    w("Ratio to one `memcpy` of the %s-byte frame (%s here); beside it the 3-byte `apply` of "
      "the same size from the tables above." % (
          "{:,}".format(1920 * 1080 * 4),
          ("%.0f us" % (times[base] / 1e3)) if base in times else "-"))
    w("")
    w("| direction | progress | update2 (RGBA) | apply (3-byte) |")
    w("|---|---|---|---|")
    for d in DIRS:
        for p in PROGRESS:
            w("| %s | %s | %s | %s |" % (
                d, p, fmt(ratio(frei0r_run, "update2/%s/%s/%s" % (size, d, p))),
                fmt(ratio(nat_run, "apply/%s/%s/%s" % (size, d, p)))))
    w("")
    w("With a 4-pixel ring (`border=4`, grow 0.500): %s." %
      fmt(ratio(frei0r_run, "update2-border4/%s/grow/0.500" % size)))
    w("")
    w("`ScaleRect` alone on 4-byte pixels, the whole %s frame into a box (ratio to `memcpy` "
      "of the box's bytes):" % size)
    w("")
    w("| case | fast | portable |")
    w("|---|---|---|")
    for c in RGBA_SCALE_CASES:
        w("| %s | %s | %s |" % (c, fmt(ratio(frei0r_run, "rgba-scale-fast/" + c)),
                                fmt(ratio(frei0r_run, "rgba-scale-portable/" + c))))
    w("")


def main():
    native_json, wine_tsv, machine_txt, out_md = sys.argv[1:5]
    frei0r_run = load_native(sys.argv[5]) if len(sys.argv) > 5 else None
    nat_run = load_native(native_json)
    wine_run = load_wine(wine_tsv)
    nat, wine = nat_run[0], wine_run[0]
    with open(machine_txt) as f:
        machine = f.read().strip()
    try:
        with open(out_md) as f:
            kept = f.read()
    except OSError as e:
        sys.exit("report.py: %s: %s" % (out_md, e.strerror))
    if MARKER not in kept:
        sys.exit("report.py: %s: no line %s to write below" % (out_md, MARKER))
    kept = kept[: kept.index(MARKER)]

    lines = [kept + MARKER, ""]
    w = lines.append
    w("## Machine")
    w("")
    w("```")
    w(machine)
    w("```")
    w("")

    # Goal summary.
    w("## Goal: `apply` at 1920x1080 and 3840x2160, every progress, both directions")
    w("")
    w("| Build | Size | worst ratio | at | best ratio | mean |")
    w("|---|---|---|---|---|---|")
    for label, times in (("native x86-64", nat_run), ("Wine i686 (.krm)", wine_run)):
        for size in GOAL_SIZES:
            rs = []
            for d in DIRS:
                for p in PROGRESS:
                    r = ratio(times, "apply/%s/%s/%s" % (size, d, p), "memcpy/" + size)
                    if r is not None:
                        rs.append((r, "%s %s" % (d, p)))
            if not rs:
                continue
            worst = max(rs)
            w("| %s | %s | %.2f | %s | %.2f | %.2f |" % (
                label, size, worst[0], worst[1], min(rs)[0], sum(r for r, _ in rs) / len(rs)))
    w("")
    # Speed-up over the other scalers.
    w("## `apply` against the other point scalers (native, same run)")
    w("")
    w("Ratio of the baseline divided by the ratio of `apply`, over all 36 frame cases "
      "(how many times faster `apply` is; higher is better).")
    w("")
    w("| Baseline | smallest | median | largest |")
    w("|---|---|---|---|")
    for kind in ["plain", "opencv", "libyuv", "swscale"]:
        sp = []
        for size in SIZES:
            for d in DIRS:
                for p in PROGRESS:
                    a = ratio(nat_run, "apply/%s/%s/%s" % (size, d, p))
                    b = ratio(nat_run, "%s/%s/%s/%s" % (kind, size, d, p))
                    if a and b:
                        sp.append(b / a)
        if sp:
            sp.sort()
            w("| %s | %.2fx | %.2fx | %.2fx |" % (kind, sp[0], sp[len(sp) // 2], sp[-1]))
    w("")

    for size in SIZES:
        w("## %s" % size)
        w("")
        base = "memcpy/" + size
        w("memcpy of the region: %s native, %s under Wine." % (
            ("%.0f us" % (nat[base] / 1e3)) if base in nat else "-",
            ("%.0f us" % (wine[base] / 1e3)) if base in wine else "-"))
        w("")
        head = ["direction", "progress"] + NATIVE_KINDS + ["Wine " + k for k in WINE_KINDS]
        w("| " + " | ".join(head) + " |")
        w("|" + "---|" * len(head))
        for d in DIRS:
            for p in PROGRESS:
                row = [d, p]
                for k in NATIVE_KINDS:
                    row.append(fmt(ratio(nat_run, "%s/%s/%s/%s" % (k, size, d, p))))
                for k in WINE_KINDS:
                    row.append(fmt(ratio(wine_run, "%s/%s/%s/%s" % (k, size, d, p))))
                w("| " + " | ".join(row) + " |")
        w("")

    w("## `ScaleRect` alone")
    w("")
    w("Ratio to `memcpy` of the destination rectangle's bytes.")
    w("")
    w("| case | native fast | native plain | Wine fast | Wine plain |")
    w("|---|---|---|---|---|")
    for c in SCALE_CASES:
        base = "scale-memcpy/" + c
        w("| %s | %s | %s | %s | %s |" % (
            c, fmt(ratio(nat_run, "scale-fast/" + c)), fmt(ratio(nat_run, "scale-plain/" + c)),
            fmt(ratio(wine_run, "scale-fast/" + c)), fmt(ratio(wine_run, "scale-plain/" + c))))
    w("")
    if frei0r_run is not None:
        frei0r_section(w, nat_run, frei0r_run)
    with open(out_md + ".tmp", "w") as f:
        f.write("\n".join(lines))
    os.replace(out_md + ".tmp", out_md)


if __name__ == "__main__":
    main()
