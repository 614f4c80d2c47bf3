"""Helpers for the tool tests: run a program, make clips with ffmpeg, read
frames back as raw BGR24 bytes."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_run import check, failures  # noqa: E402,F401

# The clip conversion quorvandine does, as ffmpeg's scale filter.
SCALE_FLAGS = "flags=bicubic+accurate_rnd+full_chroma_int"

workdirs = []


def finish():
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all checks passed")
    for d in workdirs:
        shutil.rmtree(d, ignore_errors=True)
    sys.exit(0)


def run(args):
    """Runs a program and returns its exit status and output. The output goes
    through files, not pipes: a wineserver started by a Wine program inherits
    them and would hold pipes open for seconds after the program ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run([str(a) for a in args], stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, status, out.read().decode(errors="replace"),
                                           err.read().decode(errors="replace"))


def ffmpeg(*args):
    result = run(["ffmpeg", "-v", "error", "-y", *args])
    if result.returncode != 0:
        raise RuntimeError("ffmpeg %s: %s" % (" ".join(args), result.stderr))


def raw_frames(path, width, height, vf=None, extra=()):
    """Decodes a file (or a frame sequence pattern) to BGR24 frames."""
    args = ["ffmpeg", "-v", "error", *extra, "-i", str(path)]
    if vf:
        args += ["-vf", vf]
    args += ["-pix_fmt", "bgr24", "-f", "rawvideo", "-"]
    data = subprocess.run(args, capture_output=True, check=True).stdout
    size = width * height * 3
    return [data[i:i + size] for i in range(0, len(data), size)]


def split_raw(path, width, height):
    data = open(path, "rb").read()
    size = width * height * 3
    return [data[i:i + size] for i in range(0, len(data), size)]


def workdir(name):
    base = os.environ.get("QV_TEST_TMP") or tempfile.gettempdir()
    path = tempfile.mkdtemp(prefix=name + "-", dir=base)
    workdirs.append(path)  # removed when every check passed; kept to look at otherwise
    return path

