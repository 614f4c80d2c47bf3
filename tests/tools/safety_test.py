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
import resource
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

import tooltest
from tooltest import check, ffmpeg, finish, listing, plant, put, run, workdir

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


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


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
                 stdout=None, reader=None, note=None):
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
        self.note = note          # with status 0: the one line on stderr holds this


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
        # Exactly the frames this run writes are replaced; the earlier run's 41-60 stay.
        return Case("frames over an earlier longer run, with -y: its frames past %d kept" % FRAMES, args, 0,
                    keep=others + olds[FRAMES:], video=("seq", "%04d.png"), note="20 files")
    return Case("frames over an earlier run" + (" with " + policy if policy else ""), args, 2, "%04d.png",
                keep=olds + others)


def users_files(d, pattern, names, note):
    """The user's own files that the pattern matches, numbered 0 or past the run's
    last frame: -y writes its frames beside them and leaves every one as it was."""
    p = in_folder(d)
    os.mkdir(p("seq"))
    for name in names:
        put(p("seq", name), b"the user's own " + name.encode())
    return Case("-y into seq/%s beside the user's %s" % (pattern, " ".join(names)),
                JOIN + ["--no-audio", "-y", "-o", "seq/" + pattern], 0, keep=[p("seq", n) for n in names],
                new=["seq/" + pattern % i for i in range(1, FRAMES + 1)], video=("seq", pattern), note=note)


def frame_is_input(d, link):
    p = in_folder(d)
    os.mkdir(p("seq"))
    if link == "hard":
        os.link(p("a.mkv"), p("seq", "0007.png"))
    else:
        os.symlink("../a.mkv", p("seq", "0007.png"))
    return Case("frames where one is clip A (a %s link), with -y" % link,
                JOIN + ["-y", "-o", "seq/%04d.png"], 2, "a.mkv", keep=[p("seq", "0007.png")],
                types={p("seq", "0007.png"): stat.S_IFREG if link == "hard" else stat.S_IFLNK})


def clash(d, args, needle, keep=(), links=(), hard=(), folders=(), fifos=(), stdout=None, junk=False):
    """Two outputs that are one file (or one standard output): refused before any clip
    is opened, nothing written. keep: files made with earlier bytes; links: (name,
    target) symbolic links; hard: (name, target) hard links."""
    p = in_folder(d)
    for name in folders:
        os.mkdir(p(name))
    for name in keep:
        put(p(name), EARLIER)
    for name, target in links:
        os.symlink(target, p(name))
    for name, target in hard:
        os.link(p(target), p(name))
    for name in fifos:
        os.mkfifo(p(name))
    if stdout:
        put(p(stdout), b"")
    clips = ["junk.mkv", "b.mkv"] if junk else JOIN[:2]
    if junk:
        put(p("junk.mkv"), b"not a clip at all")
    return Case("clash: " + " ".join(args) + (" (clip A is junk)" if junk else ""),
                clips + JOIN[2:] + args, 2, needle,
                keep=[p(k) for k in list(keep) + ([stdout] if stdout else []) + (["junk.mkv"] if junk else [])],
                types={**{p(n): stat.S_IFLNK for n, _ in links}, **{p(n): stat.S_IFIFO for n in fifos}},
                stdout=p(stdout) if stdout else None)


CLASHES = [
    lambda d: clash(d, ["-o", "x.mkv", "-o", "x.mkv"], "x.mkv"),
    lambda d: clash(d, ["-y", "-o", "x.mkv", "--dump-raw", "x.mkv"], "x.mkv", keep=["x.mkv"]),
    lambda d: clash(d, ["-o", "x.mkv", "-o", "sub/../x.mkv"], "sub/../x.mkv", folders=["sub"]),
    lambda d: clash(d, ["-o", "x.mkv", "-o", "link.mkv"], "link.mkv", links=[("link.mkv", "x.mkv")]),
    lambda d: clash(d, ["-y", "-o", "x.mkv", "-o", "hard.mkv"], "hard.mkv", keep=["x.mkv"],
                    hard=[("hard.mkv", "x.mkv")]),
    lambda d: clash(d, ["-o", "-", "-o", "-"], "standard output", stdout="stdout.mkv"),
    lambda d: clash(d, ["-o", "-", "--dump-raw", "/dev/stdout"], "/dev/stdout", stdout="stdout.mkv"),
    lambda d: clash(d, ["-y", "-o", "-", "-o", "out.mkv"], "out.mkv", stdout="out.mkv"),
    lambda d: clash(d, ["-o", "seq/%04d.png", "--sheet", "seq/0001.png"], "seq/0001.png", folders=["seq"]),
    lambda d: clash(d, ["-o", "seq/%04d.png", "-o", "seq/%d.png"], "seq/%d.png", folders=["seq"]),
    lambda d: clash(d, ["-o", "seq/%04d.png", "-o", "again/%04d.png"], "again/%04d.png", folders=["seq"],
                    links=[("again", "seq")]),
    lambda d: clash(d, ["-o", "pipe", "--dump-raw", "pipe"], "pipe", fifos=["pipe"]),
    lambda d: clash(d, ["-o", "x.mkv", "-o", "x.mkv"], "x.mkv", junk=True),
]

CASES = CLASHES + [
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
    lambda d: users_files(d, "%04d.png", ["0000.png", "2024.png", "12345.png", "123456789.png"], "3 files"),
    lambda d: users_files(d, "%d.png", ["0.png", "99999.png"], "1 file"),
    lambda d: frame_is_input(d, "hard"),
    lambda d: frame_is_input(d, "symbolic"),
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
    elif c.note:
        check(len(lines) == 1 and c.note in lines[0], "%s one line saying %s: %r" % (what, c.note, err))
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
    check(not gone, "%s nothing removed: %s" % (what, sorted(gone)))
    if c.status != 0:
        return
    if isinstance(c.video, tuple):
        # This run's frames 1..FRAMES, each a new picture, and no frame past them.
        folder, pattern = c.video
        written = [pattern % i for i in range(1, FRAMES + 1)]
        old = [n for n in written if not (read(os.path.join(d, folder, n)) or b"").startswith(b"\x89PNG")]
        check(not old, "%s frames 1-%d all written: not %s" % (what, FRAMES, old[:3]))
        extra = set(os.listdir(os.path.join(d, folder))) - set(written) - {os.path.basename(k) for k in c.keep}
        check(not extra, "%s no frame past %d: %s" % (what, FRAMES, sorted(extra)))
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


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT would leave a core file


def cpu_limited():
    """No core, and a soft CPU limit of one second (SIGXCPU when reached)."""
    no_core()
    resource.setrlimit(resource.RLIMIT_CPU, (1, resource.getrlimit(resource.RLIMIT_CPU)[1]))


def under_way(d, args, watch, before, limits=no_core):
    """Starts a long run in d and returns it once its temporaries (watch names) are there."""
    proc = subprocess.Popen([tool, *args], cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, preexec_fn=limits)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and proc.poll() is None:
        if len(set(listing(d)) - set(before)) >= watch:
            return proc, True
        time.sleep(0.02)
    return proc, False


def ended(proc):
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    return proc.returncode, err


LONG = ["--transition-only", "--frames", "100000", "--size", "160x120"]


def interrupted(sig, sequence, cpu_limit=False):
    """A long run stopped by sig once its output is under way: the process dies of
    the signal, nothing new is left, and the earlier output -y would have replaced
    is whole. cpu_limit: the signal is the kernel's own SIGXCPU, for a run that
    reaches a soft CPU limit of one second."""
    d = os.path.join(tmp, "signal-%d-%s%s" % (sig, "seq" if sequence else "file", "-limit" if cpu_limit else ""))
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
    what = "[%s during %s%s]" % (signal.Signals(sig).name, out, " at a CPU limit" if cpu_limit else "")
    proc, started = under_way(d, LONG + ["-y", "-o", out], watch, before, cpu_limited if cpu_limit else no_core)
    check(started, "%s the run got under way" % what)
    if proc.poll() is None and not cpu_limit:
        proc.send_signal(sig)
    status, _ = ended(proc)
    check(status == -sig, "%s the tool died of the signal: %s" % (what, status))
    after = listing(d)
    check(after == before, "%s nothing left behind: %s" % (what, sorted(set(after) ^ set(before))[:4]))
    for p, data in kept.items():
        check(read(os.path.join(d, p)) == data, "%s %s untouched" % (what, p))


def killed_outright():
    """SIGKILL leaves temporaries; they are hidden, named for what they are, end in
    no output's extension, and the next run into the folder neither trips over them
    nor keeps them. A live run's temporary is left alone by another run."""
    d = os.path.join(tmp, "killed")
    os.mkdir(d)
    os.mkdir(os.path.join(d, "seq"))
    before = listing(d)
    proc, started = under_way(d, LONG + ["-o", "out.mkv", "-o", "seq/%04d.png"], 4, before)
    check(started, "[SIGKILL] the run got under way")
    proc.kill()
    ended(proc)
    left = sorted(set(listing(d)) - set(before))
    tops = [n for n in left if n.count("/") == (1 if n.startswith("seq/") else 0)]
    check(len(tops) == 2 and all(os.path.basename(n).startswith(".") and "quorvandine-partial" in n and
                                 not n.endswith((".mkv", ".png")) for n in tops),
          "[SIGKILL] two hidden temporaries named as such, ending in no output's extension: %s" % tops)
    # The next run, without -y: the same outputs are new to it, and it clears what the
    # killed run left.
    result = subprocess.run([tool, "--transition-only", "--frames", "5", "--size", "32x24", "-o", "out.mkv",
                             "-o", "seq/%04d.png"], cwd=d, stdin=subprocess.DEVNULL, capture_output=True)
    check(result.returncode == 0, "[after SIGKILL] the next run: %d %r" % (result.returncode, result.stderr))
    expected = {"out.mkv", "seq/0001.png", "seq/0002.png", "seq/0003.png", "seq/0004.png", "seq/0005.png"}
    check(set(listing(d)) - set(before) == expected,
          "[after SIGKILL] only the outputs remain: %s" % sorted(set(listing(d)) - set(before)))
    # A run still under way keeps its temporary while another run writes the same
    # output: a file, and a frame sequence (whose folder of frames the first run then
    # commits whole).
    for out, watch in [("out.mkv", 1), ("seq/%04d.png", 3)]:
        keep = set(listing(d))
        job = LONG[:2] + ["2000"] + LONG[3:] if out.startswith("seq") else LONG
        proc, started = under_way(d, job + ["-y", "-o", out], watch, keep)
        live = sorted(n for n in set(listing(d)) - keep if n.count("/") == out.count("/"))
        again = subprocess.run([tool, "--transition-only", "--frames", "5", "--size", "32x24", "-y", "-o", out],
                               cwd=d, stdin=subprocess.DEVNULL, capture_output=True)
        check(started and again.returncode == 0 and live and all(os.path.exists(os.path.join(d, n)) for n in live),
              "[a live run of %s] its temporary %s survives another run of the same output: %r" % (
                  out, live, again.stderr))
        if out.startswith("seq"):
            status, err = ended(proc)
            check(status == 0 and os.path.exists(os.path.join(d, "seq", "2000.png")),
                  "[a live run of %s] it ends well, its 2000 frames in place: %s %r" % (out, status, err))
        else:
            proc.send_signal(signal.SIGTERM)
            ended(proc)


def frame_appears():
    """Without -y, a frame of the sequence that appears while the run works is not
    written over: the run fails naming it, and not one of its frames is left."""
    d = os.path.join(tmp, "appears")
    os.makedirs(os.path.join(d, "seq"))
    before = listing(d)
    proc, started = under_way(d, ["--transition-only", "--frames", "400", "--size", "160x120", "-o",
                                  "seq/%04d.png"], 3, before)
    someone = b"a frame someone else wrote meanwhile"
    put(os.path.join(d, "seq", "0007.png"), someone)
    status, err = ended(proc)
    check(started and status == 1 and "0007.png" in err and "appeared" in err,
          "[a frame appears] exit 1 naming it: %s %r" % (status, err))
    check(read(os.path.join(d, "seq", "0007.png")) == someone, "[a frame appears] it is not written over")
    new = sorted(set(listing(d)) - set(before) - {"seq/0007.png"})
    check(not new, "[a frame appears] none of the run's frames or temporaries: %d, %s" % (len(new), new[:3]))


def not_regular_clips():
    """A clip that is not a regular file (a FIFO, with or without a writer, a socket, a
    device, a link to a FIFO, a FIFO named in a clip list) is refused at once: exit 2,
    one line naming it, nothing made, and a FIFO is never opened (its writer sees no
    reader)."""
    import socket
    for kind in ["FIFO", "FIFO with a writer", "socket", "device", "link to a FIFO", "FIFO in a list"]:
        d = os.path.join(tmp, "clip-" + kind.replace(" ", "-"))
        os.mkdir(d)
        p = in_folder(d)
        name = "odd.mkv"
        holder = None
        if kind.startswith("FIFO") or kind == "link to a FIFO":
            os.mkfifo(p("fifo.mkv"))
            if kind == "link to a FIFO":
                os.symlink("fifo.mkv", p(name))
            else:
                name = "fifo.mkv"
        elif kind == "socket":
            holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            holder.bind(p(name))
            holder.listen(1)
        else:
            name = "/dev/zero"
        args = ["a.mkv", name, "b.mkv", "--duration", "0.4", "-o", "out.mkv"]
        if kind == "FIFO in a list":
            put(p("list.txt"), b"a.mkv\nfifo.mkv\nb.mkv\n")
            args = ["--clips", "list.txt", "--duration", "0.4", "-o", "out.mkv"]
        before = listing(d)
        writer = None
        if kind == "FIFO with a writer":
            # A writer that waits for a reader; the tool must never be one.
            writer = subprocess.Popen(["sh", "-c", "exec 3>fifo.mkv; echo opened > opened; cat a.mkv >&3"], cwd=d)
            before["opened"] = stat.S_IFREG  # only if the tool opened it
        what = "[a clip that is a %s]" % kind
        try:
            result = subprocess.run([tool, *args], cwd=d, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
            status, err = result.returncode, result.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired:
            status, err = None, "timed out: it blocked"
        lines = err.splitlines()
        check(status == 2 and len(lines) == 1 and name in lines[0] and "not a regular file" in lines[0],
              "%s exit 2, one line naming %s: %s %r" % (what, name, status, err))
        if writer:
            time.sleep(0.3)  # a writer let through by an open would have said so by now
            check(not os.path.exists(p("opened")), "%s the FIFO was never opened" % what)
            os.close(os.open(p("fifo.mkv"), os.O_RDONLY | os.O_NONBLOCK))  # lets the writer go
            writer.kill()
            writer.wait()
            before.pop("opened")
        if holder:
            holder.close()
        after = listing(d)
        after.pop("opened", None)
        check(after == before, "%s nothing made: %s" % (what, sorted(set(after) ^ set(before))))


def changed_clips():
    """A clip changed after it was measured (another file put in its place, rewritten
    shorter, or only touched) is refused when it is opened to be read: exit 1, one
    line naming it, and no output left. The run is held up deterministically: its
    first output is a FIFO this test reads only once the clip is changed.
    An abort finishes nothing: what the FIFO got holds fewer frames than the run had
    made when it failed (every frame before the second transition, as c.mkv is
    first read there: (4 + 1) s x 25 - 2 x 10 = 105), since neither the encoder's
    delayed frames nor the muxer's last cluster are written out."""
    long_clip = os.path.join(clips, "long.mkv")
    if not os.path.exists(long_clip):
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-t", "4", "-pix_fmt", "yuv420p", "-c:v", "ffv1",
               long_clip)
    short = open(os.path.join(clips, "b.mkv"), "rb").read()

    def replaced(c):
        # Another file of the same bytes, size and modification time: only its identity differs.
        put(c + ".new", short)
        st = os.stat(c)
        os.utime(c + ".new", ns=(st.st_atime_ns, st.st_mtime_ns))
        os.rename(c + ".new", c)

    changes = {
        "another file put in its place": replaced,
        "rewritten shorter in place": lambda c: os.truncate(c, os.path.getsize(c) // 2),
        "touched only": lambda c: os.utime(c, (time.time() + 100, time.time() + 100)),
    }
    for what, change in changes.items():
        d = os.path.join(tmp, "changed-" + what.replace(" ", "-"))
        os.mkdir(d)
        p = in_folder(d)
        shutil.copy(long_clip, p("long.mkv"))
        put(p("c.mkv"), short)
        os.mkfifo(p("pipe.mkv"))
        before = listing(d)
        what = "[c.mkv %s after it was measured]" % what
        proc = subprocess.Popen([tool, "long.mkv", "a.mkv", "c.mkv", "--duration", "0.4", "-o", "pipe.mkv",
                                 "-o", "out.mkv"], cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        got = b""
        with open(p("pipe.mkv"), "rb") as fifo:
            got = fifo.read(1)  # the clips are measured and the first one is being read
            change(p("c.mkv"))
            while True:
                chunk = fifo.read(65536)
                if not chunk:
                    break
                got += chunk
        first = got[:1]
        status, err = ended(proc)
        lines = err.splitlines()
        check(first and status == 1 and len(lines) == 1 and "c.mkv" in lines[0] and "changed" in lines[0],
              "%s exit 1, one line naming it: %s %r" % (what, status, err))
        after = listing(d)
        check(set(after) == set(before), "%s no output left: %s" % (what, sorted(set(after) ^ set(before))))
        frames = frames_of(got, what + " the FIFO") if len(got) > 1000 else 0
        check(frames is not None and frames < 105,
              "%s no encoder flushed, no trailer written: %s frames of the 105 made" % (what, frames))


def planted_pieces():
    """--engine krm runs only what it was given or installed with: a copy of the tool
    outside any build or install, in a folder whose parents hold cmake/wine-run.sh and
    build/win32/ (and a wine in the working folder, with . on PATH), runs none of them
    and says which piece is missing. An installed copy's pieces are used only when
    nobody else can change them (the refusal names the folder), and under the wine on PATH with the environment a
    Wine prefix of its own needs."""
    top = os.path.join(tmp, "planted")
    work = os.path.join(top, "share", "work")
    marker = os.path.join(top, "ran")
    script = "#!/bin/sh\necho \"$0 $*\" >> %s\nenv >> %s.env\nexit 1\n" % (marker, marker)
    plant([top, os.path.join(top, "share"), work],
          ["cmake/wine-run.sh", "build/win32/krm-host.exe", "build/win32/Quorvandine.krm", "build/win32/KRM32.dll",
           "wine", "krm-host.exe", "Quorvandine.krm", "KRM32.dll"], script)
    copy = os.path.join(top, "share", "app", "quorvandine")
    os.makedirs(os.path.dirname(copy))
    shutil.copy(tool, copy)
    fakebin = os.path.join(top, "fakebin")
    plant([fakebin], ["wine", "wineserver"], script)
    env = dict(os.environ, PATH=".::" + fakebin + ":/usr/bin:/bin", XDG_CACHE_HOME=os.path.join(top, "cache"),
               WINEPATH="C:\\planted", DISPLAY=":99")
    job = ["--engine", "krm", "--transition-only", "--frames", "3", "--size", "32x24", "--dump-raw", "out.raw"]
    rows = [
        (copy, job, None, 2, "no Quorvandine.krm installed"),
        (copy, job + ["--krm", os.path.join(work, "Quorvandine.krm")], None, 2, "no krm-host.exe installed"),
    ]
    # An installed layout (PREFIX/bin, PREFIX/share/quorvandine/win32), first open to
    # everyone's writes, then not.
    prefix = os.path.join(top, "usr")
    installed = os.path.join(prefix, "bin", "quorvandine")
    pieces = os.path.join(prefix, "share", "quorvandine", "win32")
    os.makedirs(os.path.dirname(installed))
    os.makedirs(pieces)
    shutil.copy(tool, installed)
    for name in ["Quorvandine.krm", "KRM32.dll", "krm-host.exe"]:
        put(os.path.join(pieces, name), b"a piece installed with the tool")
    rows += [(installed, job, 0o777, 2, "win32 is writable by everyone"), (installed, job, 0o755, 1, "krm-host.exe ended before answering: exit status 1")]
    for number, (program, args, mode, status, needle) in enumerate(rows):
        if mode is not None:
            os.chmod(pieces, mode)
        if os.path.exists(marker):
            os.remove(marker)
        result = subprocess.run([program, *args], cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True)
        lines = result.stderr.splitlines()
        what = "[planted pieces %d: %s]" % (number, " ".join(args[-2:]))
        check(result.returncode == status and len(lines) == 1 and needle in lines[0],
              "%s exit %d, one line naming %r: %d %r" % (what, status, needle, result.returncode, result.stderr))
        ran = open(marker).read().splitlines() if os.path.exists(marker) else []
        check(all(line.startswith(fakebin + "/") for line in ran),
              "%s nothing but the wine on PATH ran: %s" % (what, ran))
        check(not os.path.exists(os.path.join(work, "out.raw")), "%s no output" % what)
    # The installed run: wine from PATH, its prefix under the cache folder, the
    # installed krm-host.exe serving the installed .krm.
    ran = open(marker).read().splitlines() if os.path.exists(marker) else []
    serve = "%s/wine %s/krm-host.exe --serve %s/Quorvandine.krm" % (fakebin, pieces, pieces)
    check(serve in ran, "the installed pieces ran under the wine on PATH: %s" % ran)
    envs = open(marker + ".env").read().splitlines() if os.path.exists(marker + ".env") else []
    check("WINEPREFIX=%s/cache/quorvandine/wine" % top in envs and "WINEARCH=win32" in envs and
          not [e for e in envs if e.startswith(("WINEPATH=", "DISPLAY="))],
          "wine ran with the tool's own prefix, win32, no WINEPATH and no DISPLAY")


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
for sig in (signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE,
            signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF):
    interrupted(sig, sig in (signal.SIGQUIT, signal.SIGPIPE, signal.SIGVTALRM))
interrupted(signal.SIGXCPU, True, cpu_limit=True)
killed_outright()
frame_appears()
not_regular_clips()
changed_clips()
planted_pieces()
finish()
