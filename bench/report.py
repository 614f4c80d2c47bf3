#!/usr/bin/env python3
"""Writes docs/PERFORMANCE.md from one run of both benchmarks.

  report.py NATIVE.json WIN32.tsv MACHINE.txt OUT.md [FREI0R.json]

Every time is turned into a ratio to the memcpy of the same region bytes
measured in the same run of the same program.
"""
import json
import sys

SIZES = ["720x480", "1920x1080", "3840x2160"]
GOAL_SIZES = ["1920x1080", "3840x2160"]
DIRS = ["grow", "shrink"]
PROGRESS = ["0.100", "0.250", "0.500", "0.750", "0.900", "0.999"]
SCALE_CASES = ["shrink2x/1920x1080", "identity/1920x1080", "720to719/720x480"]
NATIVE_KINDS = ["apply", "plain", "opencv", "libyuv", "swscale"]
WINE_KINDS = ["apply", "plain"]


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
    w("`quorvandine.so` loaded with `dlopen` and driven as a frei0r host drives it (one "
      "instance, whole 4-byte frames, rows without padding), each call against one `memcpy` "
      "of the %s-byte frame (%s here), interleaved as above. Beside it the 3-byte `apply` of "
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
    w("With a 4-pixel ring (`border=4`, grow 0.500): %s. The ring is drawn by the stand-in "
      "host library's mask and merge routines, written for clarity, not speed." %
      fmt(ratio(frei0r_run, "update2-border4/%s/grow/0.500" % size)))
    w("")
    w("The box of a 4-byte frame goes through the same composition and `ScaleRect` as the "
      "3-byte one. Its AVX2 kernel makes eight destination pixels per 32-byte store: where each "
      "group of eight lies within 16 consecutive source pixels (column steps up to 548, that is "
      "boxes from about half the frame up), two 32-byte loads of that window, two `vpermd` and "
      "a blend; for longer steps `vpgatherdd`. `ScaleRect` alone on 4-byte pixels, the whole "
      "%s frame into a box, with that kernel and with the portable copy only (ratio to "
      "`memcpy` of the box's bytes):" % size)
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

    lines = []
    w = lines.append
    w("# Performance")
    w("")
    w("Written by `make bench` (`scripts/bench.sh`); do not edit by hand.")
    w("")
    w("Every number is a **ratio to `memcpy` of the same region bytes** (one `memcpy` per "
      "region row), measured in the same run of the same program, interleaved: after every "
      "timed call the memcpy is timed too, and the ratio is taken from those pairs, so the "
      "machine's load changes both alike. 1.00 is the "
      "bandwidth limit, lower is better. `apply` is `krDLLApplyEffect` on a whole undecorated frame "
      "(natively the library, under Wine the real `Quorvandine.krm` through "
      "`LoadLibraryA` + `GetProcAddress`). `plain` is the literal loops (`ScaleRectPlain` "
      "and one `memcpy` per band row). `opencv` is `cv::resize` with `INTER_NEAREST` on one "
      "thread, `libyuv` is `RGBScale` with `kFilterNone`, `swscale` is `sws_scale` with "
      "`SWS_POINT` on BGR24; each of the three gets the same band copies around the box. "
      "Native times are Google Benchmark medians of five repetitions; the Wine harness takes "
      "the median of nine samples.")
    w("")
    w("## What runs")
    w("")
    w("`ScaleRect` sets up the column steps and a 256-entry table of source byte offsets once "
      "per call (the index pattern repeats every 256 destination columns, shifted by one "
      "column step), copies a destination row whose source row is the previous row's from "
      "that previous row, and copies a row with a column step of exactly 256 as a row copy. "
      "Row copies (the bands around the box, its side strips, those rows) are `memcpy` "
      "when source and destination rows are aligned alike, and 32-byte AVX2 loads and "
      "stores when they are not: glibc's and Wine's `memcpy` copy such rows several times "
      "slower. Other rows of 3-byte pixels go to the widest kernel the CPU has (checked at "
      "run time). For column steps up to 512 (every 16 destination bytes come from at most "
      "32 source bytes) the window kernels: per call a table of 48 source windows and "
      "`pshufb` masks (one 256-column block), then per 16-byte chunk two 16-byte halves, two "
      "`pshufb`, one `or` and one whole store; with AVX2 two chunks per 32-byte store (the "
      "two windows 16 bytes apart where they fit, else each 16-byte half loaded into its "
      "lane with `vinserti128`, which needs no shuffle unit), up to four destination rows per pass sharing the window and mask "
      "loads, the source rows prefetched a few lines ahead. Longer steps up to about 1100: "
      "the `pshufb` gathers of 4 or 8 pixels per store from one or two 16-byte loads per 4 "
      "pixels (AVX2 also four rows per pass); longer still AVX2 `vpgatherdd`; and the "
      "portable table-driven copy for what is left at the ends of the rows and for other "
      "pixel sizes. Every kernel stops where a wide load or store would leave the source "
      "row's pixels or the destination row.")
    w("")
    w("An output region of 8 MiB or more (3840x2160 here, not 1920x1080) cannot stay in the "
      "caches beside its two clips, so every ordinary store would first read the line it "
      "overwrites. Such frames are written with non-temporal stores: the bands always, the "
      "box where the AVX2 window kernel takes it and the pitch is a multiple of 32 (its "
      "chunks then shift so that every 32-byte store is aligned; the few bytes before them "
      "are copied portably). The output is then not left in the cache, as with a C "
      "library's copies of that size.")
    w("")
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
    w("Target: at most 1.10 everywhere. Cases above it are listed in the tables below.")
    w("")
    w("Where the time goes: outside the box every byte is a row copy, so the ratio is "
      "the box's share of the frame times what one box byte costs against one copied byte. "
      "Rows with a column step of 256 (progress near the end of `grow` and near the start "
      "of `shrink`) and repeated rows are copies and stay near 1.0. Everywhere else the box "
      "reads every cache line of each of its source rows (whole rows of the inner clip, "
      "for any step below 21 pixels), so a box spanning a share k of the rows and w of the "
      "columns adds k(1-w)/2 to the traffic of a copy: about 1.12 at progress 0.5, 1.09 at "
      "0.25 and 0.75, 1.05 at 0.1 and 0.9. At 3840x2160 the streaming stores take back "
      "more than that (a `memcpy` of rows this short reads every destination line before "
      "writing it), so ratios below 1 are real there. At 1920x1080 the three frames sit in "
      "the last-level cache, and what counts is work per byte: the window kernel costs "
      "about 2x a copy per destination byte (two loads and two shuffles per 32-byte store, "
      "against one load), and `apply` reads both clips where the baseline `memcpy` reads "
      "one, so part of its reads come from a colder clip; the side strips are two short "
      "copies per box row. "
      "That is why 1920x1080 stays above the target while the box is large.")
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
    w("## Reproduce")
    w("")
    w("```")
    w("make bench                      # builds native and win32, runs both, writes this file")
    w("build/native/bench/frame_bench --benchmark_filter=apply/1920   # one group natively")
    w("build/native/bench/frei0r_bench --benchmark_filter=update2/1920 # quorvandine.so")
    w("cmake/wine-run.sh $PWD/build/win32/wineprefix build/win32/krm_bench.exe \\")
    w("    build/win32/Quorvandine.krm --filter=1920x1080             # the same under Wine")
    w("```")
    w("")
    w("Raw results of the last run: `build/bench/native.json`, `build/bench/frei0r.json`,")
    w("`build/bench/win32.tsv`.")
    w("Numbers move with the machine's load; compare ratios from one run, not across runs.")
    w("")
    with open(out_md + ".tmp", "w") as f:
        f.write("\n".join(lines))
    import os
    os.replace(out_md + ".tmp", out_md)


if __name__ == "__main__":
    main()
