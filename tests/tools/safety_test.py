"""quorvandine's output files end to end: TOOL. What an ffmpeg user expects of
them: an existing output is refused unless -y, -n never overwrites, an input is
never written over (not through a hard or symbolic link either), a symbolic link
is written through, a FIFO, a device or - is written in place (and a container
that seeks is refused there), a frame sequence is never mixed with an earlier
one, and an interrupted run leaves nothing behind.

Every case runs in its own folder, with the tool's working directory there too,
and checks the exit status, the one line of error, the bytes and file types that
must be as they were, and that nothing but the expected outputs is new."""
import os
import signal
import stat
import subprocess
import sys
import threading
import time

import tooltest
from tooltest import check, ffmpeg, finish, run, workdir

tool = sys.argv[1]
tmp = workdir("safety")
clips = os.path.join(tmp, "clips")
os.mkdir(clips)
# One second each at 25 fps; joined with a 0.4 s transition: 0.6 s of A, then all of B.
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "ffv1",
       "-c:a", "flac", os.path.join(clips, "a.mkv"))
ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=64x48:rate=25", "-t", "1", "-pix_fmt", "yuv420p",
       "-c:v", "ffv1", os.path.join(clips, "b.mkv"))
CLIP = {name: open(os.path.join(clips, name), "rb").read() for name in ("a.mkv", "b.mkv")}
JOIN = ["a.mkv", "b.mkv", "--duration", "0.4"]
FRAMES = 40
EARLIER = b"an earlier output nobody asked to replace"


def put(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def listing(top):
    """Every name under top (hidden ones too), with its type."""
    names = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            names[os.path.relpath(path, top)] = stat.S_IFMT(os.lstat(path).st_mode)
    return names


def frames_of(data_or_path, what):
    """The number of video frames ffprobe counts, or None when it cannot read them."""
    if isinstance(data_or_path, bytes):
        path = os.path.join(tmp, "probe.bin")
        put(path, data_or_path)
    else:
        path = data_or_path
    result = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path])
    text = result.stdout.strip()
    check(result.returncode == 0 and text.isdigit(), "%s: ffprobe reads it: %s" % (what, result.stderr.strip()))
    return int(text) if text.isdigit() else None


class Case:
    def __init__(self, what, args, status, needle="", keep=(), types=None, new=(), video=None,
                 stdout=None, reader=None):
        self.what = what
        self.args = args          # after the tool's name
        self.status = status      # 0, or 2: refused before any work
        self.needle = needle      # in the one line of error
        self.keep = keep          # paths whose bytes must be as they were
        self.types = types or {}  # path -> file type afterwards
        self.new = set(new)       # names that may be new in the folder
        self.video = video        # a path that must hold the whole join afterwards
        self.stdout = stdout      # a file to take the tool's standard output
        self.reader = reader      # a FIFO to read while the tool runs


def in_folder(d):
    for name, data in CLIP.items():
        put(os.path.join(d, name), data)
    return lambda *parts: os.path.join(d, *parts)


def existing(d, policy):
    p = in_folder(d)
    put(p("out.mkv"), EARLIER)
    return Case("an existing output" + (" with " + policy if policy else ""),
                JOIN + ([policy] if policy else []) + ["-o", "out.mkv"],
                0 if policy == "-y" else 2, "" if policy == "-y" else "out.mkv",
                keep=[] if policy == "-y" else [p("out.mkv")],
                video=p("out.mkv") if policy == "-y" else None)


def new_with_n(d):
    in_folder(d)
    return Case("a new output with -n", JOIN + ["-n", "-o", "new.mkv"], 0, new=["new.mkv"],
                video=os.path.join(d, "new.mkv"))


def input_itself(d):
    in_folder(d)
    return Case("clip A itself as the output, with -y", JOIN + ["-y", "-o", "a.mkv"], 2, "a.mkv")


def input_other_spelling(d):
    p = in_folder(d)
    os.mkdir(p("sub"))
    return Case("clip B through sub/../, with -y", JOIN + ["-y", "-o", "sub/../b.mkv"], 2, "b.mkv")


def hard_link(d):
    p = in_folder(d)
    os.link(p("a.mkv"), p("hard.mkv"))
    return Case("a hard link to clip A, with -y", JOIN + ["-y", "-o", "hard.mkv"], 2, "hard.mkv",
                keep=[p("hard.mkv")], types={p("hard.mkv"): stat.S_IFREG})


def symlink_to_input(d):
    p = in_folder(d)
    os.symlink("b.mkv", p("link.mkv"))
    return Case("a symlink to clip B, with -y", JOIN + ["-y", "-o", "link.mkv"], 2, "link.mkv",
                types={p("link.mkv"): stat.S_IFLNK})


def symlink_through(d, policy):
    # The link and its target in different folders: the target is replaced (its
    # temporary beside it), the link stays a link to it.
    p = in_folder(d)
    os.mkdir(p("real"))
    put(p("real", "out.mkv"), EARLIER)
    os.symlink("real/out.mkv", p("link.mkv"))
    yes = policy == "-y"
    return Case("a symlink to another file" + (" with -y: written through" if yes else ", without -y"),
                JOIN + ([policy] if yes else []) + ["-o", "link.mkv"], 0 if yes else 2,
                "" if yes else "link.mkv", keep=[] if yes else [p("real", "out.mkv")],
                types={p("link.mkv"): stat.S_IFLNK, p("real", "out.mkv"): stat.S_IFREG},
                video=p("real", "out.mkv") if yes else None)


def dangling_symlink(d):
    p = in_folder(d)
    os.mkdir(p("real"))
    os.symlink("real/new.mkv", p("link.mkv"))
    return Case("a dangling symlink: the file it names is made", JOIN + ["-o", "link.mkv"], 0,
                new=["real/new.mkv"], types={p("link.mkv"): stat.S_IFLNK, p("real", "new.mkv"): stat.S_IFREG},
                video=p("real", "new.mkv"))


def missing_folder(d):
    in_folder(d)
    return Case("a missing folder", JOIN + ["-y", "-o", "gone/out.mkv"], 2, "gone")


def fifo(d, name):
    p = in_folder(d)
    os.mkfifo(p(name))
    streams = name.endswith(".mkv")
    # Written in place and needing no -y (nothing is overwritten); MP4 needs seeking,
    # which a FIFO cannot do, so it is refused before the FIFO is even opened.
    return Case("a FIFO " + ("with a reader" if streams else "for MP4"), JOIN + ["-o", name],
                0 if streams else 2, "" if streams else name, types={p(name): stat.S_IFIFO},
                reader=p(name) if streams else None)


def device(d, name):
    # A device node of our own (the null device's numbers), so that a tool which
    # replaced devices would replace only this one.
    p = in_folder(d)
    os.mknod(p("null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
    if name != "null":
        os.symlink("null", p(name))
    return Case("a device (the null device) as " + name, JOIN + ["-o", name], 0,
                types={p("null"): stat.S_IFCHR, **({p(name): stat.S_IFLNK} if name != "null" else {})})


def standard_output(d):
    p = in_folder(d)
    return Case("- (Matroska on standard output)", JOIN + ["-o", "-"], 0, stdout=p("..", "stdout.mkv"))


def standard_output_is_input(d):
    p = in_folder(d)
    return Case("- appended to clip A (standard output is an input)", JOIN + ["-o", "-"], 2, "a.mkv",
                stdout=p("a.mkv"))


def second_output_refused(d):
    p = in_folder(d)
    put(p("old.mkv"), EARLIER)
    return Case("a second output that exists", JOIN + ["-o", "new.mkv", "-o", "old.mkv"], 2, "old.mkv",
                keep=[p("old.mkv")])


def sheet_exists(d):
    p = in_folder(d)
    put(p("sheet.png"), EARLIER)
    return Case("an existing contact sheet", JOIN + ["-o", "new.mkv", "--sheet", "sheet.png"], 2, "sheet.png",
                keep=[p("sheet.png")])


def earlier_frames(d, policy):
    # An earlier, longer run of 60 frames, and files of other names beside them.
    p = in_folder(d)
    os.mkdir(p("seq"))
    for i in range(1, 61):
        put(p("seq", "%04d.png" % i), b"old frame %d" % i)
    for other in ["1.png", "00001.png", "0001.jpg", "notes.txt"]:
        put(p("seq", other), b"not a frame of the sequence")
    others = [p("seq", o) for o in ["1.png", "00001.png", "0001.jpg", "notes.txt"]]
    olds = [p("seq", "%04d.png" % i) for i in range(1, 61)]
    args = JOIN + ["--no-audio"] + ([policy] if policy else []) + ["-o", "seq/%04d.png"]
    if policy == "-y":
        return Case("frames over an earlier longer run, with -y: no stale frame", args, 0, keep=others,
                    new=[], video="seq")
    return Case("frames over an earlier run" + (" with " + policy if policy else ""), args, 2, "%04d.png",
                keep=olds + others)


def frame_is_input(d):
    p = in_folder(d)
    os.mkdir(p("seq"))
    os.link(p("a.mkv"), p("seq", "0007.png"))
    return Case("frames where one is clip A (a hard link), with -y",
                JOIN + ["-y", "-o", "seq/%04d.png"], 2, "a.mkv", keep=[p("seq", "0007.png")])


CASES = [
    lambda d: existing(d, None),
    lambda d: existing(d, "-n"),
    lambda d: existing(d, "-y"),
    new_with_n,
    input_itself,
    input_other_spelling,
    hard_link,
    symlink_to_input,
    lambda d: symlink_through(d, None),
    lambda d: symlink_through(d, "-y"),
    dangling_symlink,
    missing_folder,
    lambda d: fifo(d, "pipe.mkv"),
    lambda d: fifo(d, "pipe.mp4"),
    standard_output,
    standard_output_is_input,
    second_output_refused,
    sheet_exists,
    lambda d: earlier_frames(d, None),
    lambda d: earlier_frames(d, "-n"),
    lambda d: earlier_frames(d, "-y"),
    frame_is_input,
]


def can_make_devices():
    probe = os.path.join(tmp, "probe-null")
    try:
        os.mknod(probe, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        with open(probe, "wb") as f:
            f.write(b"x")
        return True
    except OSError:
        return False
    finally:
        if os.path.lexists(probe):
            os.remove(probe)


OWN_DEVICES = can_make_devices()
if OWN_DEVICES:
    CASES += [lambda d: device(d, "null"), lambda d: device(d, "null.mp4")]
else:
    print("skipped: a device node of our own (no permission to make one)")


def read_fifo(path, into):
    with open(path, "rb") as f:
        into.append(f.read())


def run_case(number, make):
    d = os.path.join(tmp, "case%02d" % number)
    os.mkdir(d)
    c = make(d)
    before = listing(d)
    kept = {path: read(path) for path in list(c.keep) + [os.path.join(d, n) for n in CLIP]}
    got = []
    reader = None
    if c.reader:
        reader = threading.Thread(target=read_fifo, args=(c.reader, got))
        reader.start()
    out = open(c.stdout, "ab") if c.stdout else subprocess.DEVNULL
    try:
        result = subprocess.run([tool, *c.args], cwd=d, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.PIPE, timeout=60)
        status, err = result.returncode, result.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        status, err = None, "timed out"
    finally:
        if c.stdout:
            out.close()
    while reader and reader.is_alive():
        # The tool never opened the FIFO: a writer that comes and goes lets the reader end.
        try:
            os.close(os.open(c.reader, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        reader.join(0.01)
    what = "[%s]" % c.what
    lines = err.splitlines()
    check(status == c.status, "%s exit status %s, expected %d: %r" % (what, status, c.status, err))
    if c.status != 0:
        check(len(lines) == 1 and c.needle in lines[0], "%s one line naming %s: %r" % (what, c.needle, err))
    else:
        check(err == "", "%s nothing on standard error: %r" % (what, err))
    for path, data in kept.items():
        check(read(path) == data, "%s %s untouched" % (what, os.path.relpath(path, d)))
    for path, kind in c.types.items():
        now = stat.S_IFMT(os.lstat(path).st_mode) if os.path.lexists(path) else None
        check(now == kind, "%s %s is still a %s" % (what, os.path.relpath(path, d), stat.filemode(kind)[0]))
    after = listing(d)
    appeared = set(after) - set(before) - c.new
    check(not appeared, "%s nothing else appeared (no temporary left): %s" % (what, sorted(appeared)))
    gone = set(before) - set(after)
    if c.video != "seq":
        check(not gone, "%s nothing removed: %s" % (what, sorted(gone)))
    if c.status != 0:
        return
    if c.video == "seq":
        # This run's frames and nothing of the earlier 60 (1.png and the others kept).
        names = sorted(n for n in os.listdir(os.path.join(d, "seq")) if len(n) == 8 and n.endswith(".png"))
        check(names == ["%04d.png" % i for i in range(1, FRAMES + 1)], "%s frames 0001-%04d only: %s..%s" %
              (what, FRAMES, names[:2], names[-2:]))
        stale = [n for n in names if not read(os.path.join(d, "seq", n)).startswith(b"\x89PNG")]
        check(not stale, "%s no stale frame left: %s" % (what, stale))
    elif c.video:
        check(frames_of(c.video, what) == FRAMES, "%s holds the whole join" % what)
    if c.reader:
        check(len(got) == 1 and frames_of(got[0], what + " FIFO") == FRAMES,
              "%s the FIFO's reader got the whole join" % what)
    if c.stdout:
        check(frames_of(c.stdout, what + " standard output") == FRAMES,
              "%s standard output got the whole join" % what)


def real_null():
    # The null device itself (by name and through --dump-raw, which the tool once
    # replaced with a regular file); only after a node of our own survived, so a
    # tool that replaces devices cannot break the machine's.
    for number, args in enumerate([JOIN + ["-o", "/dev/null"], JOIN + ["--dump-raw", "/dev/null"]]):
        d = os.path.join(tmp, "null-%d" % number)
        os.mkdir(d)
        in_folder(d)
        before = listing(d)
        result = subprocess.run([tool, *args], cwd=d, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        check(result.returncode == 0, "%s: exit %d %r" % (args[-1], result.returncode, result.stderr))
        check(stat.S_ISCHR(os.lstat("/dev/null").st_mode), "/dev/null is still a device")
        check(listing(d) == before, "%s: nothing appeared" % " ".join(args[-2:]))


def interrupted(sig, sequence):
    """A long run stopped by sig once its output is under way: the process dies of
    the signal, nothing new is left, and the earlier output -y would have replaced
    is whole."""
    d = os.path.join(tmp, "signal-%d-%s" % (sig, "seq" if sequence else "file"))
    os.mkdir(d)
    if sequence:
        os.mkdir(os.path.join(d, "seq"))
        for i in range(1, 4):
            put(os.path.join(d, "seq", "%04d.png" % i), EARLIER)
        out, watch = "seq/%04d.png", 3
    else:
        put(os.path.join(d, "out.mkv"), EARLIER)
        out, watch = "out.mkv", 1
    before = listing(d)
    kept = {p: read(os.path.join(d, p)) for p in before if before[p] == stat.S_IFREG}
    what = "[%s during %s]" % (signal.Signals(sig).name, out)
    proc = subprocess.Popen([tool, "--transition-only", "--frames", "100000", "--size", "160x120", "-y", "-o", out],
                            cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Under way: the output's temporary (with frames, for a sequence) has appeared.
    deadline = time.monotonic() + 30
    started = False
    while time.monotonic() < deadline and proc.poll() is None:
        if len(set(listing(d)) - set(before)) >= watch:
            started = True
            break
        time.sleep(0.02)
    check(started, "%s the run got under way" % what)
    if proc.poll() is None:
        proc.send_signal(sig)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.stderr.close()
    check(proc.returncode == -sig, "%s the tool died of the signal: %s" % (what, proc.returncode))
    after = listing(d)
    check(after == before, "%s nothing left behind: %s" % (what, sorted(set(after) ^ set(before))))
    for p, data in kept.items():
        check(read(os.path.join(d, p)) == data, "%s %s untouched" % (what, p))


for number, make in enumerate(CASES):
    run_case(number, make)
# Without the rights to replace /dev/null there is nothing to fear; with them, only
# once the tool has left a node of our own alone.
if os.geteuid() != 0 or (OWN_DEVICES and not [f for f in tooltest.failures if "a device" in f]):
    real_null()
else:
    print("skipped: the real /dev/null (running as root without a device node of our own to try first)")
interrupted(signal.SIGTERM, False)
interrupted(signal.SIGINT, True)
finish()
