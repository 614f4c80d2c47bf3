"""What the tests that run real hosts (melt, gst-launch-1.0, ffmpeg) share:
the list of failed checks, a skip when a host is missing, a host run with no
input and no display, its output through files, ffmpeg, melt's profile, and
melt's run made again when it stopped before its first frame."""
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)
    return condition


def need(program):
    """Exit status 77 (skipped) when the program is not installed."""
    if shutil.which(program) is None:
        print("%s is not installed: skipped" % program)
        sys.exit(77)


def headless(env):
    """The environment for a host with no screen and no sound card, whatever
    the caller's own says: the melt tests' CTest entries set none of it."""
    env["SDL_VIDEODRIVER"] = "dummy"
    env["SDL_AUDIODRIVER"] = "dummy"
    env.pop("DISPLAY", None)
    return env


def run(args, env=None, timeout=120):
    """Runs a program with no input; returns (status, stdout, stderr), the
    status "timeout" when it overran. The output goes through files: pipes
    can be held open by helpers the hosts start."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            status = subprocess.run([str(a) for a in args], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, env=env, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            status = "timeout"
        out.seek(0)
        err.seek(0)
        return status, out.read().decode(errors="replace"), err.read().decode(errors="replace")


def ffmpeg(*args):
    """ffmpeg quiet and overwriting, headless (it links SDL and X11);
    raises with its errors when it fails."""
    status, _, err = run(["ffmpeg", "-v", "error", "-y", *args], headless(dict(os.environ)))
    if status != 0:
        raise RuntimeError("ffmpeg %s: %s" % (" ".join(str(a) for a in args), err))


def write_profile(tmp, width, height, colorspace):
    """A progressive 25 frames/s melt profile of square pixels; returns its file."""
    path = os.path.join(tmp, "profile_%dx%d_%d" % (width, height, colorspace))
    with open(path, "w") as f:
        f.write("description=test\nframe_rate_num=25\nframe_rate_den=1\n"
                "width=%d\nheight=%d\nprogressive=1\nsample_aspect_num=1\n"
                "sample_aspect_den=1\ndisplay_aspect_num=%d\ndisplay_aspect_den=%d\n"
                "colorspace=%d\n" % (width, height, width, height, colorspace))
    return path


def run_melt(args, out, env):
    """melt into `out`. On a loaded machine melt now and then stops its
    consumer before the first frame and exits 0 with nothing written (luma
    does it too): such a run is made again, twice at most, each time into a
    fresh file (nothing of an earlier run is left to be taken for its own)."""
    for _ in range(3):
        if os.path.exists(out):
            os.remove(out)
        status, stdout, err = run(args, env)
        if status != 0 or (os.path.isfile(out) and os.path.getsize(out) > 0):
            break
    return status, stdout, err


def run_case(name, case):
    """Runs case(tmp) in a folder of its own under QV_TEST_TMP; exits 1 (the
    folder kept to look at) when a check failed, else 0."""
    base = os.environ.get("QV_TEST_TMP") or tempfile.gettempdir()
    os.makedirs(base, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix=name + "-", dir=base)
    case(tmp)
    if failures:
        print("%d check(s) failed; files kept in %s" % (len(failures), tmp))
        sys.exit(1)
    shutil.rmtree(tmp, ignore_errors=True)
    print("all checks passed")
    sys.exit(0)
