"""A reader blocked on a slow input ends promptly when the run gives up: TOOL SHIM.
The shim (slow_input.c, preloaded) makes clip B a slow input once it is opened to be
read (each read 50 ms for 4 KiB, as a stalled network share gives it: its first
picture alone takes many seconds), and makes clip A fail to open at that point. In
--transition-only both are read at once: A's failure ends the run, and B's reader,
in the middle of its slow first read, must stop at its next read of the file (the
format context's interrupt callback) rather than read on for seconds. Exit 1, one
line naming A, well within the time B's first picture takes, and nothing left.
Likewise for the clips' measurement: with junk before B in the list (B slow from its
first open), the junk's refusal stops B's measurement under way.
A's failure and the junk's refusal are held (the shim) until B's slow read has begun,
so B is under way however a loaded machine schedules the threads. Each run's time is
judged against the same run with no slow input, timed just before it (what the tool
itself costs on the machine as loaded now), plus half of what reading B's first
picture at the slow pace costs: a reader that is not stopped reads all of it."""
import os
import subprocess
import sys
import time

from tooltest import check, ffmpeg, finish, listing, workdir

SLOW_READ, SLOW_SECONDS = 4096, 0.05  # slow_input.c's pace

tool, shim = sys.argv[1], sys.argv[2]
d = workdir("interrupt")
a, b = os.path.join(d, "a.mkv"), os.path.join(d, "b.mkv")
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-t", "1", "-c:v", "ffv1", a)
# Noise: about 1.4 MB a picture, some 17 s of slow reads each.
ffmpeg("-f", "lavfi", "-i", "nullsrc=size=1280x720:rate=25,geq=random(1)*255:128:128", "-frames", "2",
       "-c:v", "ffv1", b)
# A clip is opened twice when it is measured (checked, then by libavformat), and
# twice again when it is read: the slowness and the failure start at the third.
# B's first picture is about half of it; its slow reads alone take this long.
first_picture = os.path.getsize(b) / 2 / SLOW_READ * SLOW_SECONDS
env = dict(os.environ, LD_PRELOAD=shim, QV_SLOW_FILE=b, QV_SLOW_FROM="3",
           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
job = [tool, a, b, "--transition-only", "--frames", "2", "--size", "64x48", "-o", "out.mkv"]
before = listing(d)


def refused(what, args, env, status, name):
    """Runs the tool, which must exit with status saying one line that names name; the
    seconds the run took beyond the same run with no slow input (nothing held either),
    timed just before it."""
    plain = dict(env, QV_SLOW_FILE="", QV_HOLD_FILE="")
    start = time.monotonic()
    subprocess.run(args, cwd=d, env=plain, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    control = time.monotonic() - start
    start = time.monotonic()
    result = subprocess.run(args, cwd=d, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=120)
    took = time.monotonic() - start
    print("%s: %.2f s, %.2f s with no slow input" % (what, took, control))
    lines = result.stderr.splitlines()
    check(result.returncode == status and len(lines) == 1 and name in lines[0],
          "%s: exit %d, one line naming %s: %d %r" % (what, status, name, result.returncode, result.stderr))
    return took - control


# The shim works: B alone slow, the run is still reading it after 3 s.
control = subprocess.Popen(job, cwd=d, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
try:
    control.wait(timeout=3)
    check(False, "[control] B is a slow input: the run was still reading it after 3 s, but it ended (%d)"
          % control.returncode)
except subprocess.TimeoutExpired:
    control.terminate()
    control.wait()

# A's reader fails to open A once B's reader is in its slow first read.
env.update(QV_FAIL_FILE=a, QV_FAIL_FROM="3", QV_HOLD_FILE=a, QV_HOLD_FROM="3")
late = refused("A failing", job, env, 1, "a.mkv")
check(late < first_picture / 2, "B's slow read stopped at once: the run took %.1f s more than with no slow "
      "input (B's first picture alone takes %.1f s)" % (late, first_picture))
check(listing(d) == before, "nothing left: %s" % sorted(set(listing(d)) ^ set(before)))

junk = os.path.join(d, "junk.mkv")
with open(junk, "wb") as f:
    f.write(b"not a clip at all")
before = listing(d)
# The junk is opened to be measured once B's measurement is in its slow reads.
env = dict(env, QV_SLOW_FROM="1", QV_FAIL_FILE="", QV_HOLD_FILE=junk, QV_HOLD_FROM="1")
late = refused("junk before a slow clip", [tool, a, junk, b, "-o", "out.mkv"], env, 2, "junk.mkv")
check(late < first_picture / 2, "the slow clip's measurement stopped at the junk's refusal: %.1f s more than "
      "with no slow input (measuring it reads its first picture, %.1f s)" % (late, first_picture))
check(listing(d) == before, "nothing left: %s" % sorted(set(listing(d)) ^ set(before)))
finish()
