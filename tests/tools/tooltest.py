"""Helpers for the tool tests: run a program, make clips with ffmpeg, read
frames back as raw BGR24 bytes, and what ffprobe and FFmpeg's filters say of
a file (streams, lengths, levels, the conversion the tool makes of a clip)."""
import json
import math
import os
import pty
import select
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import host_run  # noqa: E402
from host_run import check, failures  # noqa: E402,F401

# The clip conversion quorvandine does into BGR24, as ffmpeg's scale filter (into YUV it
# rounds exactly too, +accurate_rnd).
SCALE_FLAGS = "flags=bicubic+full_chroma_int"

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
    """Runs a program (host_run's runner: no input, the output through files, which a
    wineserver started by a Wine program cannot hold open) and returns its exit
    status and output."""
    status, out, err = host_run.run(args, timeout=None)
    return subprocess.CompletedProcess(args, status, out, err)


def good(tool, args, what, cwd=None, given=None):
    """A run of tool that succeeds silently; given: its standard input, text or an open file."""
    feed = {"input": given} if isinstance(given, str) else {"stdin": given or subprocess.DEVNULL}
    result = subprocess.run([tool, *args], cwd=cwd, capture_output=True, text=True, **feed)
    return check(result.returncode == 0 and result.stderr == "",
                 "%s: exit %d %s" % (what, result.returncode, result.stderr.strip()))


def refused(result, what, needles, absent=()):
    """A refusal as every tool gives one: exit status 2 and one line on standard error that
    holds each of needles (a text or a list) and none of absent."""
    needles = [needles] if isinstance(needles, str) else list(needles)
    lines = result.stderr.splitlines()
    status = check(result.returncode == 2, "[%s] exit status 2, got %d" % (what, result.returncode))
    line = check(len(lines) == 1 and all(n in lines[0] for n in needles) and
                 not any(n in lines[0] for n in absent),
                 "[%s] one line naming %r%s: %r" % (what, needles, " and not %r" % list(absent) if absent else "",
                                                   result.stderr))
    return status and line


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


def put(path, data):
    with open(path, "wb") as f:
        f.write(data)


def listing(top):
    """Every name under top (hidden ones too), with its type."""
    names = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            names[os.path.relpath(path, top)] = stat.S_IFMT(os.lstat(path).st_mode)
    return names


def plant(folders, names, script):
    """Writes script as an executable file at each name (a relative path) under each folder."""
    for folder in folders:
        for name in names:
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(script.encode())
            os.chmod(path, 0o755)


def probe(path, stream="v:0", count=True):
    args = ["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
            "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames,color_space,"
            "color_primaries,color_transfer,sample_rate,channels:format=duration", "-of", "json"]
    if count:
        args.append("-count_frames")
    result = run(args + [path])
    check(result.returncode == 0, "ffprobe reads %s: %s" % (path, result.stderr.strip()))
    info = json.loads(result.stdout or "{}")
    streams = info.get("streams") or [{}]
    streams[0]["duration"] = float(info.get("format", {}).get("duration", "nan"))
    return streams[0]


def has_stream(path, kind):
    result = run(["ffprobe", "-v", "error", "-select_streams", kind, "-show_entries", "stream=index",
                  "-of", "csv=p=0", path])
    return result.stdout.strip() != ""


def make_clip(path, source, size, rate, seconds, tone=None, channels=1, codec="ffv1", extra=(), sample_rate=44100):
    """A lossless clip of a generated picture, with a sine tone when asked."""
    args = ["-f", "lavfi", "-i", "%s=size=%s:rate=%s" % (source, size, rate)]
    if tone:
        args += ["-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d" % (tone, sample_rate), "-ac", str(channels)]
    args += ["-t", str(seconds), "-pix_fmt", "yuv420p", "-c:v", codec, *extra]
    if tone:
        args += ["-c:a", "flac" if path.endswith(".mkv") else "aac"]
    ffmpeg(*(args + [path]))
    return path


def conform(width, height, fps, source_size, fit="pad", matrix="bt601", before=""):
    """The picture chain the tool builds for a clip, as an ffmpeg -vf, ending in BGR24; fps None
    for a photo, whose one picture the tool holds."""
    size = "%d:%d" % (width, height)
    colour = ":%s:in_color_matrix=%s:out_color_matrix=%s:out_range=tv" % (SCALE_FLAGS, matrix, matrix)
    chain = before + ("fps=%s," % fps if fps else "")
    if fit == "stretch" or source_size == (width, height):
        chain += "scale=%s%s" % (size, colour)
    elif fit == "pad":
        chain += "scale=%s:force_original_aspect_ratio=decrease%s,pad=%s:(ow-iw)/2:(oh-ih)/2:black" % (
            size, colour, size)
    else:
        chain += "scale=%s:force_original_aspect_ratio=increase%s,crop=%s" % (size, colour, size)
    return chain + ",setsar=1,format=bgr24"


def rms_printout(path, start, end, freq, step=None):
    """FFmpeg's printout of the RMS level of the audio between start and end seconds, band-passed at
    freq (twice: one pass lets another tone of the tests through at -35 dB), the filter settled
    before the window: the level so far at each frame, or with step, of each step samples alone."""
    band = "bandpass=f=%d:width_type=q:w=8" % freq
    steps = "asetnsamples=n=%d:p=0," % step if step else ""
    result = run(["ffmpeg", "-v", "error", "-i", path, "-af",
                  "%s,%s,atrim=%g:%g,%sastats=metadata=1:reset=%d,"
                  "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=-" % (
                      band, band, start, end, steps, 1 if step else 0),
                  "-f", "null", "-"])
    return result.stdout.splitlines()


def level(path, start, end, freq):
    """RMS level in dB of the audio between start and end seconds, band-passed at freq."""
    values = [line.split("=", 1)[1] for line in rms_printout(path, start, end, freq) if "RMS_level=" in line]
    return float(values[-1]) if values else float("nan")


def check_crossfade(what, path, t0, t1, incoming, outgoing, full):
    """The sound's crossfade hugs a transition from t0 to t1 seconds: the incoming tone silent just
    before t0 and rising just inside it, the outgoing one falling just inside t1 and silent after,
    in windows 30 to 90 ms from each end, against each tone's full level (full: tone -> dB). A tone
    None (a clip without sound) is not looked for."""
    windows = []
    if incoming:
        windows += [("incoming", "before", incoming, t0 - 0.09, t0 - 0.03, None, -40),
                    ("incoming", "rising", incoming, t0 + 0.03, t0 + 0.09, -30, -12)]
    if outgoing:
        windows += [("outgoing", "falling", outgoing, t1 - 0.09, t1 - 0.03, -30, -12),
                    ("outgoing", "after", outgoing, t1 + 0.03, t1 + 0.09, None, -40)]
    for side, name, tone, start, end, low, high in windows:
        rel = level(path, start, end, tone) - full[tone]
        check((low is None or rel > low) and rel < high,
              "%s (%.2f-%.2f s), the %s %d Hz tone %s (%.2f-%.2f s): %.1f dB against its full level, "
              "expected %s to %s" % (what, t0, t1, side, tone, name, start, end, rel, low, high))


def decoded_seconds(path):
    """A clip's length as ffprobe decodes it: its first picture's time to the end of its last."""
    result = run(["ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                  "frame=best_effort_timestamp_time,pkt_duration_time", "-of", "csv=p=0", path])
    spans = []
    for line in result.stdout.splitlines():
        fields = (line.split(",") + ["", ""])[:2]
        if fields[0] not in ("", "N/A"):
            spans.append((float(fields[0]), float(fields[1]) if fields[1] not in ("", "N/A") else 0.0))
    return max(t + d for t, d in spans) - min(t for t, _ in spans) if spans else float("nan")


def frames_at(seconds, fps):
    return math.floor(seconds * fps + 0.5)


def stream_seconds(path, kind):
    result = run(["ffprobe", "-v", "error", "-select_streams", kind, "-show_entries", "stream=duration",
                  "-of", "csv=p=0", path])
    text = result.stdout.strip()
    return float(text) if text not in ("", "N/A") else float("nan")


def under_terminal(args):
    """Runs with stderr on a terminal; everything it printed there."""
    leader, follower = pty.openpty()
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    text = b""
    while True:
        ready, _, _ = select.select([leader], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        text += chunk
    proc.wait()
    os.close(leader)
    return proc.returncode, text.decode(errors="replace")
