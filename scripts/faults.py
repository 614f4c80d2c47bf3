#!/usr/bin/env python3
"""The table of planted faults, run: each patch in tests/faults/ applied to a
scratch copy of the tree, the builds it needs made, its tests run; a fault
whose tests all stay green is a survivor.

  scripts/faults.py [-j N] [--rev REV] [--no-baseline] [--every-test] [--timeout S] [PATCH ...]
  scripts/faults.py --check [--ctest-dir PRESET=DIR ...]

A patch file is a few header lines, a line `---`, then a `git diff` from the
repository's root:

  Fault: red and blue swapped in the MLT ring colour
  Presets: native
  Tests: native=^mlt_border$
  ---
  diff --git a/mlt/settings.cpp b/mlt/settings.cpp
  ...

`Presets:` names the builds needed, in order (a CMake preset of
CMakePresets.json, or else a Makefile target whose build lands in
build/TARGET); `Tests:` gives, for one preset or more, the `ctest -R` regex of
the tests that must go red (at least one of them failing catches the fault).

The scratch copy is a `git worktree` of REV (HEAD) under build/faults/tree,
kept between runs so that each build is incremental. Before the faults, the
named tests run once on the unplanted tree (the baseline): a test red there
proves nothing and is left out of every fault's run. PATCH arguments pick
patches by path or by name (`mlt-colour-swapped`, or a glob: `plan-*`).
Exit status 1 when a fault survives, a patch no longer applies or builds, or
a regex names no test.

--check is the cheap lint `make test` runs: every patch has the three headers
and a diff that `git apply --check` takes against the tree as it is; with
--ctest-dir, every regex of that preset names at least one test of that
build.
"""
import argparse
import fcntl
import fnmatch
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "tests" / "faults"
SCRATCH = ROOT / "build" / "faults"
TREE = SCRATCH / "tree"
HEADERS = ("Fault", "Presets", "Tests")


class Patch:
    def __init__(self, path):
        self.path = path
        self.name = path.stem
        self.fault = ""
        self.presets = []
        self.tests = {}  # preset -> regex
        self.diff = ""
        self.problems = []
        self._parse(path.read_text(encoding="utf-8", errors="replace"))

    def _parse(self, text):
        lines = text.splitlines(keepends=True)
        try:
            end = next(i for i, line in enumerate(lines) if line.rstrip("\n") == "---")
        except StopIteration:
            self.problems.append("no '---' line after the headers")
            return
        seen = {}
        for line in lines[:end]:
            key, sep, value = line.partition(":")
            if not sep or key.strip() not in HEADERS:
                self.problems.append("not a header line: " + line.strip())
                continue
            seen[key.strip()] = value.strip()
        for key in HEADERS:
            if not seen.get(key):
                self.problems.append("no '%s:' header" % key)
        self.fault = seen.get("Fault", "")
        self.presets = seen.get("Presets", "").replace(",", " ").split()
        for item in seen.get("Tests", "").split():
            preset, sep, regex = item.partition("=")
            if not sep or not regex:
                self.problems.append("Tests: '%s' is not PRESET=REGEX" % item)
                continue
            if preset not in self.presets:
                self.problems.append("Tests: preset %s is not in Presets:" % preset)
            try:
                re.compile(regex)
            except re.error as e:
                self.problems.append("Tests: %s: %s" % (regex, e))
            self.tests[preset] = regex
        self.diff = "".join(lines[end + 1:])
        if not self.diff.startswith("diff --git "):
            self.problems.append("the diff after '---' does not start with 'diff --git'")


def known_builds():
    presets = json.loads((ROOT / "CMakePresets.json").read_text())
    cmake = {p["name"] for p in presets.get("configurePresets", [])}
    make = set(re.findall(r"^([A-Za-z0-9_-]+):", (ROOT / "Makefile").read_text(), re.M))
    return cmake, make


def run(cmd, cwd, log=None, stdin=None):
    """Runs cmd; its output goes to log (a file object) or is returned."""
    if log is not None:
        log.write("$ " + " ".join(str(c) for c in cmd) + "\n")
        log.flush()
        r = subprocess.run(cmd, cwd=cwd, input=stdin, stdout=log, stderr=subprocess.STDOUT,
                           text=True)
        return r.returncode, ""
    r = subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def apply_check(patch, cwd):
    rc, out = run(["git", "apply", "--check", "-"], cwd, stdin=patch.diff)
    return rc == 0, out.strip()


def load_patches(selectors):
    every = sorted(TABLE.glob("*.patch"))
    if not selectors:
        return [Patch(p) for p in every]
    chosen = []
    for sel in selectors:
        path = pathlib.Path(sel)
        if path.suffix == ".patch" and path.is_file():
            hits = [path.resolve()]
        else:
            stem = path.name[:-len(".patch")] if path.name.endswith(".patch") else path.name
            hits = [p for p in every if fnmatch.fnmatch(p.stem, stem)]
        if not hits:
            sys.exit("faults: no patch in tests/faults/ matches %s" % sel)
        chosen += [h for h in hits if h not in chosen]
    return [Patch(p) for p in chosen]


# --check: the lint run from CTest.
def check(patches, ctest_dirs):
    cmake, make = known_builds()
    failures = 0
    for p in patches:
        problems = list(p.problems)
        for preset in p.presets:
            if preset not in cmake and preset not in make:
                problems.append("Presets: %s is neither a CMake preset nor a make target" % preset)
        if p.diff.startswith("diff --git "):
            ok, out = apply_check(p, ROOT)
            if not ok:
                problems.append("git apply --check: " + out.replace("\n", "; "))
        for preset, regex in p.tests.items():
            if preset in ctest_dirs:
                rc, out = run(["ctest", "--test-dir", ctest_dirs[preset], "-N", "-R", regex], ROOT)
                if rc != 0 or re.search(r"Total Tests: 0\b", out):
                    problems.append("Tests: %s=%s names no test of %s" %
                                    (preset, regex, ctest_dirs[preset]))
        for problem in problems:
            print("%s: %s" % (p.path.relative_to(ROOT), problem))
        failures += bool(problems)
    print("faults: %d patches, %d with problems" % (len(patches), failures))
    return 1 if failures else 0


# The scratch worktree and its builds.
class Scratch:
    def __init__(self, rev, jobs, log):
        self.jobs = jobs
        self.log = log
        self.configured = set()
        self.cmake, self.make = known_builds()
        rc, out = run(["git", "rev-parse", "--verify", rev + "^{commit}"], ROOT)
        if rc != 0:
            sys.exit("faults: %s is not a commit" % rev)
        self.sha = out.strip()
        self._prepare()

    def _prepare(self):
        SCRATCH.mkdir(parents=True, exist_ok=True)
        valid = (TREE / ".git").exists() and run(
            ["git", "rev-parse", "--show-toplevel"], TREE)[1].strip() == str(TREE)
        if not valid:
            if TREE.exists():
                shutil.rmtree(TREE)
            # -f: a scratch tree removed by hand (make clean) is still registered.
            rc, out = run(["git", "worktree", "add", "-f", "--detach", str(TREE), self.sha], ROOT)
            if rc != 0:
                sys.exit("faults: cannot make the scratch worktree: " + out.strip())
        self.revert()

    def revert(self):
        run(["git", "checkout", "-q", "-f", "--detach", self.sha], TREE, self.log)
        run(["git", "clean", "-fdq"], TREE, self.log)  # build/ is ignored, so it stays

    def apply(self, patch):
        rc, out = run(["git", "apply", "-"], TREE, stdin=patch.diff)
        return rc == 0, out.strip()

    def cmake_preset(self, preset):
        return preset in self.cmake

    def build_dir(self, preset):
        return TREE / "build" / preset

    def build(self, preset):
        if self.cmake_preset(preset):
            if preset not in self.configured:
                rc, _ = run(["cmake", "--preset", preset], TREE, self.log)
                if rc != 0:
                    return False
                self.configured.add(preset)
            rc, _ = run(["cmake", "--build", "--preset", preset, "-j", str(self.jobs)], TREE,
                        self.log)
        else:
            rc, _ = run(["make", preset, "JOBS=%d" % self.jobs], TREE, self.log)
        return rc == 0

    def ctest(self, preset, regex, exclude, stop_on_failure, timeout):
        """The names of the tests that failed, and whether any test ran."""
        junit = SCRATCH / ("junit-%s.xml" % preset)
        if junit.exists():
            junit.unlink()
        cmd = ["ctest", "--test-dir", str(self.build_dir(preset)), "-R", regex, "-j",
               str(self.jobs), "--no-tests=error", "--output-junit", str(junit),
               "--output-on-failure", "--timeout", str(timeout)]
        if exclude:
            cmd += ["-E", "|".join("^%s$" % re.escape(t) for t in sorted(exclude))]
        if stop_on_failure:
            cmd.append("--stop-on-failure")
        rc, _ = run(cmd, TREE, self.log)
        failed, ran = set(), False
        if junit.exists():
            for case in ET.parse(junit).getroot().iter("testcase"):
                status = case.get("status", "")
                if status in ("run", "fail") or case.find("failure") is not None:
                    ran = True
                if status == "fail" or case.find("failure") is not None:
                    failed.add(case.get("name"))
        if rc != 0 and not failed and not ran:
            return None, False  # no test matched, or ctest itself failed
        return failed, ran


def unions(regexes):
    """The regexes joined into as few ctest -R regexes as CMake takes: alternatives
    need no parentheses, but one regex holds at most 9 groups."""
    chunks, groups = [], 10
    for r in dict.fromkeys(regexes):
        n = r.count("(") - r.count("\\(")
        if groups + n > 9:
            chunks.append([])
            groups = 0
        chunks[-1].append(r)
        groups += n
    return ["|".join(chunk) for chunk in chunks]


def stop(*_):
    raise KeyboardInterrupt


def minutes(seconds):
    return "%dm%02ds" % divmod(int(seconds), 60)


def run_one(scratch, p, red, args, log):
    """Plants one fault, builds, runs its tests, reverts: (patch, verdict, detail, seconds)."""
    t0 = time.monotonic()
    log.write("\n=== %s: %s\n" % (p.name, p.fault))
    ok, out = scratch.apply(p)
    verdict, detail = None, ""
    if not ok:
        verdict, detail = "DOES NOT APPLY", out
    for preset in p.presets:
        if verdict:
            break
        if not scratch.build(preset):
            verdict, detail = "DOES NOT BUILD", preset
    caught = []
    for preset, regex in p.tests.items():
        if verdict:
            break
        failed, _ = scratch.ctest(preset, regex, red.get(preset, set()), not args.every_test,
                                  args.timeout)
        if failed is None:
            verdict, detail = "NO TESTS", "%s=%s" % (preset, regex)
        tag = preset + ":" if len(p.tests) > 1 else ""
        caught += [tag + name.split("  #")[0] for name in sorted(failed or [])]
    if not verdict:
        shown = caught[:3] + (["%d more" % (len(caught) - 3)] if len(caught) > 3 else [])
        verdict, detail = ("caught", ", ".join(shown)) if caught else ("SURVIVED", "")
    scratch.revert()
    return p, verdict, detail, time.monotonic() - t0


def table(scratch, patches, results, args, log, log_path):
    """The baseline, then every patch in turn; appends to results."""
    print("faults: %d patches on %s, in %s (log: %s)" %
          (len(patches), scratch.sha[:12], TREE.relative_to(ROOT), log_path.relative_to(ROOT)),
          flush=True)
    runnable = []
    for p in patches:
        if p.problems:
            results.append((p, "BROKEN", "; ".join(p.problems), 0))
            continue
        unknown = [b for b in p.presets if b not in scratch.cmake and b not in scratch.make]
        if unknown:
            results.append((p, "BROKEN", "unknown preset " + " ".join(unknown), 0))
            continue
        ok, out = apply_check(p, TREE)
        if not ok:
            results.append((p, "DOES NOT APPLY", out.splitlines()[0] if out else "", 0))
            continue
        runnable.append(p)

    # The baseline: every named test on the tree as it is.
    red = {}  # preset -> tests red without any fault
    order = []
    for p in runnable:
        order += [b for b in p.presets if b not in order]
    if runnable and not args.no_baseline:
        t0 = time.monotonic()
        # Every build first: a preset's tests may drive another's build (the
        # native web_ tests load the web build's module), as a fault's run does.
        for preset in order:
            if not scratch.build(preset):
                sys.exit("faults: the unplanted tree does not build (%s); see %s" %
                         (preset, log_path))
        for preset in order:
            regexes = [p.tests[preset] for p in runnable if preset in p.tests]
            red[preset] = set()
            for regex in unions(regexes):
                failed, _ = scratch.ctest(preset, regex, set(), False, args.timeout)
                if failed is None:
                    sys.exit("faults: baseline: ctest on %s ran no test; see %s" %
                             (preset, log_path))
                red[preset] |= failed
            for name in sorted(red[preset]):
                print("faults: baseline: %s: %s is red without any fault; left out" %
                      (preset, name), flush=True)
        print("faults: baseline built and tested in %s" % minutes(time.monotonic() - t0),
              flush=True)

    for i, p in enumerate(runnable, 1):
        results.append(run_one(scratch, p, red, args, log))
        r = results[-1]
        print("[%d/%d] %-40s %s%s (%s)" % (
            i, len(runnable), p.name, r[1],
            " by " + r[2] if r[1] == "caught" else (": " + r[2] if r[2] else ""),
            minutes(r[3])), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("patches", nargs="*", help="patch paths or names (globs) in tests/faults/")
    ap.add_argument("-j", "--jobs", type=int, default=int(os.environ.get("JOBS") or os.cpu_count()))
    ap.add_argument("--rev", default="HEAD", help="the commit the faults are planted in")
    ap.add_argument("--no-baseline", action="store_true",
                    help="skip the run of the named tests on the unplanted tree")
    ap.add_argument("--every-test", action="store_true",
                    help="run all of a fault's named tests, not only up to the first that fails")
    ap.add_argument("--timeout", type=int, default=300,
                    help="seconds a test without a timeout of its own may take (a fault may hang it)")
    ap.add_argument("--check", action="store_true", help="lint the table only")
    ap.add_argument("--ctest-dir", action="append", default=[], metavar="PRESET=DIR",
                    help="with --check: the build whose tests the regexes of PRESET must name")
    args = ap.parse_args()
    patches = load_patches(args.patches)
    if args.check:
        dirs = dict(item.split("=", 1) for item in args.ctest_dir)
        return check(patches, dirs)
    if not patches:
        sys.exit("faults: no patch in tests/faults/")

    SCRATCH.mkdir(parents=True, exist_ok=True)
    lock = open(SCRATCH / "lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit("faults: another make faults is running in %s" % SCRATCH.relative_to(ROOT))
    if run(["git", "status", "--porcelain", "--untracked-files=no"], ROOT)[1].strip():
        print("faults: note: the faults go into %s; changes not committed are not there" % args.rev)
    log_path = SCRATCH / "faults.log"
    started = time.monotonic()
    results = []  # (patch, verdict, detail, seconds)
    # Stopped (Ctrl-C, SIGTERM, SIGHUP): the tree goes back to REV on the way out.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop)
    with open(log_path, "w") as log:
        scratch = Scratch(args.rev, args.jobs, log)
        try:
            table(scratch, patches, results, args, log, log_path)
        except KeyboardInterrupt:
            print("faults: stopped; the scratch tree is put back", flush=True)
            scratch.revert()
            return 130

    bad = [r for r in results if r[1] != "caught"]
    lines = ["", "faults: %d patches, %d caught, %d not, in %s" %
             (len(results), len(results) - len(bad), len(bad), minutes(time.monotonic() - started))]
    for p, verdict, detail, _ in sorted(bad, key=lambda r: r[0].name):
        lines.append("  %-15s %s: %s%s" % (verdict, p.name, p.fault, " (" + detail + ")"
                                           if detail else ""))
    text = "\n".join(lines)
    print(text)
    (SCRATCH / "summary.txt").write_text(
        "\n".join("%s %s %s" % (r[1], r[0].name, r[2]) for r in results) + text + "\n")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
