"""quorvandine's plan of a join, checked by what it gives: TOOL CASE, CASE one of

counts   one table of joins, each with the output's frame count, rate and sound track
         against numbers worked out here: counts at 29.97 fps where seconds x rate is not
         whole (transitions, photos), a clip exactly as long as its transitions, the rate
         of the first moving clip behind a photo, a sound track when only a later clip
         has sound
easing   --easing by name: the incoming clip's box at every frame, from the table of
         eased boxes the MLT transition is checked against too
outputs  frame sequences whose names can meet (digits before or after the number, the
         folder spelled two ways) refused before any work; a GIF and a contact sheet at
         --fps 100, where the GIF's 50 fps cap holds: each the same as when asked alone
memory   peak memory of a join flat over two clip lengths (4 s and 12 s): the queues
         between the threads hold a few frames, however far the decoder could run ahead
"""
import os
import subprocess
from fractions import Fraction
import sys

import tooltest
from tooltest import check, ffmpeg, finish, has_stream, listing, probe, raw_frames, run, split_raw, workdir

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import eased_boxes as eased  # noqa: E402

tool = os.path.abspath(sys.argv[1])
case = sys.argv[2]
tmp = workdir("plan-" + case)


def clip(name, source, seconds, rate=25, size="64x48", tone=None, **kwargs):
    return tooltest.make_clip(os.path.join(tmp, name), source, size, rate, seconds, tone=tone, **kwargs)


def photo(name, source, size="64x48"):
    path = os.path.join(tmp, name)
    ffmpeg("-f", "lavfi", "-i", "%s=size=%s" % (source, size), "-frames:v", "1", path)
    return path


def case_counts():
    a = clip("a.mkv", "testsrc2", 2, tone=440)
    b = clip("b.mkv", "mandelbrot", 2, tone=1000)
    silent = clip("silent.mkv", "smptebars", 2)
    p, q = photo("p.png", "testsrc2"), photo("q.png", "rgbtestsrc")
    one = [clip("one%d.mkv" % k, src, 1) for k, src in enumerate(("testsrc2", "mandelbrot", "smptebars"))]
    slow = clip("slow.mkv", "testsrc", 2, rate=10, tone=700)
    ntsc = "30000/1001"
    # (what, arguments, frames, rate, a sound track). Frames worked out by hand: every
    # clip's length and every transition in frames at the output rate, to the nearest.
    rows = [
        ("2 s clips at 29.97 fps (59.94 -> 60 frames each), --duration 0.5 (14.985 -> 15)",
         [a, b, "--fps", "29.97", "--duration", "0.5"], 60 + 60 - 15, ntsc, True),
        ("photos of --still 0.5 at 29.97 fps (14.985 -> 15 frames each), --duration 0.2 (5.994 -> 6)",
         [p, q, "--still", "0.5", "--duration", "0.2", "--fps", "29.97"], 15 + 15 - 6, ntsc, False),
        ("--fps 24000/1001 --duration 0.3 (7.19 -> 7), --still 0.7 (16.78 -> 17)",
         [p, a, "--fps", "24000/1001", "--duration", "0.3", "--still", "0.7"], 17 + 48 - 7, "24000/1001", True),
        ("three 1 s clips, --frames 12,13: the middle one exactly as long as its transitions",
         [*one, "--frames", "12,13"], 3 * 25 - 12 - 13, "25/1", False),
        ("a photo first, then a 10 fps clip: the clip's rate (--still 1: 10 frames)",
         [p, slow, "--still", "1", "--duration", "0.5"], 10 + 20 - 5, "10/1", True),
        ("a silent clip first, one with sound second: a sound track",
         [silent, b, "--duration", "0.4"], 50 + 50 - 10, "25/1", True),
    ]
    for k, (what, args, frames, rate, sound) in enumerate(rows):
        out = os.path.join(tmp, "row%d.mp4" % k)
        result = run([tool, *args, "-o", out])
        if not check(result.returncode == 0 and result.stderr == "",
                     "[%s] exit %d: %s" % (what, result.returncode, result.stderr.strip())):
            continue
        s = probe(out)
        got = (int(s.get("nb_read_frames", -1)), s.get("r_frame_rate"), has_stream(out, "a"))
        check(got == (frames, rate, sound), "[%s] (frames, rate, sound) %s, worked out %s" % (
            what, got, (frames, rate, sound)))
        if sound and has_stream(out, "a"):
            audio = tooltest.stream_seconds(out, "a:0")
            video = frames / float(Fraction(rate))
            check(abs(audio - video) <= 0.05, "[%s] the sound lasts %.3f s, the picture %.3f s" % (
                what, audio, video))
    # Plans refused before any work: exit 2, one line naming the option, nothing written.
    refusals = [
        ("--duration 0.04 at 25 fps: a transition of 1 frame", [a, b, "--duration", "0.04"], "--duration 0.04"),
        ("--duration 0.02: 0.5 frames, to the nearest 1", [a, b, "--duration", "0.02"], "--duration 0.02"),
        ("--region a row below the 64x48 frame", [a, b, "--region", "0,0,64,49"], "--region 0,0,64,49"),
        ("--region a column past it", [a, b, "--region", "1,0,64,48"], "--region 1,0,64,48"),
    ]
    for what, args, needle in refusals:
        before = listing(tmp)
        result = run([tool, *args, "-o", os.path.join(tmp, "refused.mkv")])
        lines = result.stderr.splitlines()
        check(result.returncode == 2 and len(lines) == 1 and needle in lines[0],
              "[%s] exit 2, one line naming %s: %d %r" % (what, needle, result.returncode, result.stderr))
        check(listing(tmp) == before, "[%s] nothing written" % what)


def case_easing():
    w, h, n = eased.WIDTH, eased.HEIGHT, eased.FRAMES
    size = "%dx%d" % (w, h)
    a, b = os.path.join(tmp, "red.mkv"), os.path.join(tmp, "blue.mkv")
    for path, colour in ((a, "red"), (b, "blue")):
        ffmpeg("-f", "lavfi", "-i", "color=c=%s:size=%s:rate=25" % (colour, size), "-t", "1",
               "-pix_fmt", "yuv420p", "-c:v", "ffv1", path)
    for name in eased.BOXES:
        raw = os.path.join(tmp, "eased.raw")
        result = run([tool, a, b, "--transition-only", "--frames", str(n), "--easing", name, "-y",
                      "--dump-raw", raw])
        if not check(result.returncode == 0, "--easing %s: %s" % (name, result.stderr.strip())):
            continue
        # BGR frames: clip B's pixels are the ones whose blue leads their red.
        found = [eased.bounding_box([f[3 * i] > f[3 * i + 2] for i in range(w * h)], w, h)
                 for f in split_raw(raw, w, h)]
        want = [None] + eased.boxes(name) + [(0, 0, w, h)]
        check(found == want, "--easing %s, %s over %d frames: clip B's box (left, top, width, height) "
              "per frame %s, the table %s" % (name, size, n, found, want))


def case_outputs():
    seqd = os.path.join(tmp, "seqd")
    os.mkdir(seqd)
    t = ["--transition-only", "--frames", "12", "--size", "32x24", "-y"]
    # Two frame sequences in one folder whose names can meet: refused at once, nothing written.
    clashes = [
        ("digits after the number: 11.png is frame 11 of one, frame 1 of the other",
         "seqd/%d.png", "seqd/%d1.png"),
        ("digits before the number: f15.png", "seqd/f%d.png", "seqd/f1%d.png"),
        ("a digit on either side: 12.png", "seqd/1%d.png", "seqd/%d2.png"),
        ("another width: 10000.png", "seqd/%04d.png", "seqd/%d.png"),
        ("the folder spelled two ways", "seqd/%d.png", "./seqd/../seqd/%d3.png"),
        # A FIFO is an output of any name: this one is frame 3 (written to, it would wait
        # for a reader for ever).
        ("a FIFO among the frames", "seqd/fifo3.png", "seqd/fifo%d.png"),
    ]
    os.mkfifo(os.path.join(seqd, "fifo3.png"))
    for what, first, second in clashes:
        for x, y in ((first, second), (second, first)):
            before = listing(tmp)
            try:
                result = subprocess.run([tool, *t, "-o", x, "-o", y], cwd=tmp, stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=20)
            except subprocess.TimeoutExpired:
                check(False, "[%s: -o %s -o %s] refused at once, not still running after 20 s" % (what, x, y))
                continue
            lines = result.stderr.splitlines()
            check(result.returncode == 2 and len(lines) == 1 and y in lines[0] and x in lines[0],
                  "[%s: -o %s -o %s] exit 2 before any work, one line naming both: %d %r" % (
                      what, x, y, result.returncode, result.stderr))
            check(listing(tmp) == before, "[%s: -o %s -o %s] nothing written: %s" % (
                what, x, y, sorted(set(listing(tmp)) ^ set(before))))
    # Names that cannot meet are both written.
    result = run([tool, *t, "-o", os.path.join(seqd, "%d.png"), "-o", os.path.join(seqd, "x%d.png")])
    check(result.returncode == 0 and sorted(os.listdir(seqd)) == sorted(
        ["%d.png" % i for i in range(1, 13)] + ["x%d.png" % i for i in range(1, 13)] + ["fifo3.png"]),
        "-o seqd/%%d.png -o seqd/x%%d.png: both sequences: %d %s" % (result.returncode, result.stderr.strip()))

    # A GIF caps its rate at 50 fps; asked for --fps 100 when only GIFs are written,
    # frames are made at 50. A contact sheet is no stream of frames: beside a GIF it
    # changes nothing of it (the GIF alone, 100 frames of 20 ms, not every other frame
    # of a stream at 100), and it shows the transition the GIF shows, made at 50.
    t = ["--transition-only", "--frames", "100", "--size", "48x32", "-y"]
    gif_alone, sheet_at_50 = os.path.join(tmp, "alone.gif"), os.path.join(tmp, "at50.png")
    gif, sheet = os.path.join(tmp, "with-sheet.gif"), os.path.join(tmp, "with-gif.png")
    for args in (["--fps", "100", "-o", gif_alone], ["--fps", "50", "--sheet", sheet_at_50],
                 ["--fps", "100", "-o", gif, "--sheet", sheet]):
        result = run([tool, *t, *args])
        check(result.returncode == 0, "%s: exit %d %s" % (" ".join(args), result.returncode, result.stderr.strip()))
    g = probe(gif)
    check((g.get("r_frame_rate"), g.get("nb_read_frames")) == ("50/1", "100"),
          "--fps 100 --frames 100, a GIF and --sheet: the GIF's 100 frames at its cap of 50 fps: %s" % g)
    check(os.path.isfile(gif_alone) and open(gif, "rb").read() == open(gif_alone, "rb").read(),
          "the GIF beside a sheet is the GIF alone, byte for byte")
    check(os.path.isfile(sheet_at_50) and os.path.isfile(sheet) and
          open(sheet, "rb").read() == open(sheet_at_50, "rb").read(),
          "the sheet beside the GIF at --fps 100 is the sheet of frames made at 50 fps")
    # Beside frames at 75 fps the GIF takes them as ffmpeg's fps filter picks them (-r 50),
    # the last 20 ms included: ffmpeg's own chain of the same frames, palette from all 30.
    raw, picked, theirs = (os.path.join(tmp, n) for n in ("at75.raw", "at75.gif", "theirs75.gif"))
    result = run([tool, "--transition-only", "--frames", "30", "--fps", "75", "--size", "48x32", "-y",
                  "--dump-raw", raw, "-o", picked])
    if check(result.returncode == 0, "--fps 75 into a GIF and raw frames: %s" % result.stderr.strip()):
        binned = "lutrgb=r=trunc(val/4)*4+2:g=trunc(val/4)*4+2:b=trunc(val/4)*4+2"
        ffmpeg("-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "48x32", "-r", "75", "-i", raw, "-vf",
               "split[a][b];[a]format=rgb24,%s,palettegen=stats_mode=full:reserve_transparent=0[p];"
               "[b]fps=50,format=rgb24[v];[v][p]paletteuse=dither=sierra2_4a" % binned, theirs)
        mine, reference = raw_frames(picked, 48, 32), raw_frames(theirs, 48, 32)
        check(len(reference) == 20 and mine == reference,
              "--fps 75 beside raw frames: the GIF's %d frames are ffmpeg's fps=50 of them (%d)" % (
                  len(mine), len(reference)))
    # A frame sequence wants every frame, as a video does: at --fps 100 it gets all 20,
    # and the GIF beside it every other one, at 50 fps.
    frames = os.path.join(tmp, "frames")
    os.mkdir(frames)
    both = os.path.join(tmp, "both.gif")
    result = run([tool, "--transition-only", "--frames", "20", "--fps", "100", "--size", "48x32", "-o", both,
                  "-o", os.path.join(frames, "%02d.png")])
    g = probe(both)
    check(result.returncode == 0 and sorted(os.listdir(frames)) == ["%02d.png" % i for i in range(1, 21)] and
          (g.get("r_frame_rate"), g.get("nb_read_frames")) == ("50/1", "10"),
          "--fps 100 --frames 20 into a GIF and a frame sequence: 20 frames, the GIF 10 at 50 fps: %d %s %s %s" % (
              result.returncode, sorted(os.listdir(frames)), g, result.stderr.strip()))


def peak_rss(args):
    """The tool's exit status and its peak resident memory in MiB (wait4's rusage)."""
    proc = subprocess.Popen([tool, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_maxrss / 1024.0, err.decode(errors="replace")


def case_memory():
    # Clips that decode much faster than x264 encodes them: without the queues' bound
    # the readers run ahead and hold every frame they made. 4 s and 12 s of 960x540:
    # 100 and 300 frames, 1.5 MiB each in the plug-in's frames.
    size, peaks = "960x540", {}
    for seconds in (4, 12):
        fast = dict(size=size, codec="libx264", extra=("-preset", "ultrafast"))
        a = clip("a%d.mp4" % seconds, "testsrc2", seconds, **fast)
        b = clip("b%d.mp4" % seconds, "testsrc", seconds, **fast)
        out = os.path.join(tmp, "join%d.mp4" % seconds)
        status, peak, err = peak_rss([a, b, "--duration", "1", "-q", "-y", "-o", out])
        check(status == 0, "%d s clips: exit %d %s" % (seconds, status, err.strip()))
        peaks[seconds] = peak
    check(peaks[12] <= peaks[4] + 24, "peak memory flat over the clips' length: %.0f MiB for 4 s clips, "
          "%.0f MiB for 12 s (at most 24 MiB more)" % (peaks[4], peaks[12]))
    print("peak memory: %.0f MiB for 4 s clips, %.0f MiB for 12 s" % (peaks[4], peaks[12]))


{"counts": case_counts, "easing": case_easing, "outputs": case_outputs, "memory": case_memory}[case]()
finish()
