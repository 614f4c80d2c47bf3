"""krm-host.exe under Wine: CASE KRM_HOST KRM WINE_RUN PREFIX PREVIEW.

info     --info prints the descriptor's three texts
info_offsets  --info reads every field of a fake module's descriptor from its offset
errors   bad input: one line, exit status 2, no output file
render   one frame from two BMP files equals quorvandine's frame
engines  quorvandine --engine krm (the real .krm under Wine) gives
         the same bytes as --engine builtin, with the pieces given and with those
         of the build the tool is part of
planted  a working folder whose parents hold cmake/wine-run.sh and build/win32/,
         with a wine of its own and . on PATH: none of it runs or is used
failing  a .krm that returns -1 mid-way: exit 1, one line, no output
watched  the krm engine's krm-host.exe killed mid-join, or the .krm given in its place:
         exit 1, one line that says what became of it, nothing left behind
The last four need the native build's preview; without it they exit 77 (skipped).
The tool runs wine itself (no script), in a prefix under XDG_CACHE_HOME.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import time

from tooltest import check, ffmpeg, finish, plant, refused, run, split_raw, workdir

case, krm_host, krm, wine_run, prefix, preview = sys.argv[1:7]
tmp = workdir("krm-host-" + case)


def host(*args):
    result = run([wine_run, prefix, krm_host, *args])
    result.stdout = result.stdout.replace("\r\n", "\n")  # a Windows console's text mode
    return result


def need_preview():
    if not os.path.exists(preview):
        print("skipped: %s is not built (build the native preset first)" % preview)
        sys.exit(77)


def write_bmp(path, width, height, rows, top_down):
    """rows: top row first, each 3 * width bytes."""
    pitch = ((width + 1) * 3 // 4) * 4
    order = rows if top_down else rows[::-1]
    pixels = b"".join(r + bytes(pitch - 3 * width) for r in order)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + pixels)


def read_bmp(path):
    """Returns (width, height, top row first tight rows)."""
    data = open(path, "rb").read()
    off, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    assert bits == 24
    pitch = ((width + 1) * 3 // 4) * 4
    h = abs(height)
    rows = [data[off + y * pitch: off + y * pitch + 3 * width] for y in range(h)]
    if height > 0:
        rows.reverse()
    return width, h, rows


def case_info():
    result = host("--info", krm)
    print(result.stdout)
    check(result.returncode == 0, "--info exit status 0, got %d: %s" % (result.returncode, result.stderr.strip()))
    for text in ["Quorvandine", "Stretch",
                 "Vb grows into the frame in a rectangle that starts from the center."]:
        check(text in result.stdout, "--info prints %r" % text)


def case_info_offsets():
    # A module whose descriptor differs at every offset: each field is read
    # from its own place.
    result = host("--info", krm)
    print(result.stdout)
    check(result.returncode == 0, "--info exit status 0: " + result.stderr.strip())
    check("Group:       FakeGroup\n" in result.stdout, "group at offset 0")
    check("Name:        FakeName\n" in result.stdout, "name at offset 45")
    check("Description: A description long enough to pass offset 128 of the record, where the words "
          "start soon after it.\n" in result.stdout, "description at offset 65")
    words = " ".join("[%d]=0x%s" % (o, ("%X" % (i + 1)) * 8)
                     for i, o in enumerate([196, 200, 204, 208, 212, 216, 220, 248, 264]))
    check("Words:       " + words + "\n" in result.stdout, "the nine words: " + words)
    check("Version resource: none" in result.stdout, "no version resource")


def make_clips(width, height):
    """Two BMP clips: A bottom-up (as ffmpeg writes it), B top-down."""
    a = os.path.join(tmp, "a.bmp")
    b = os.path.join(tmp, "b.bmp")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d" % (width + 1, height + 1), "-frames", "1",
           "-vf", "format=bgr24,crop=%d:%d:0:0" % (width, height), "-pix_fmt", "bgr24", a)
    raw = os.path.join(tmp, "b.raw")
    ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=%dx%d" % (width, height), "-frames", "1",
           "-pix_fmt", "bgr24", "-f", "rawvideo", raw)
    data = open(raw, "rb").read()
    write_bmp(b, width, height, [data[y * 3 * width:(y + 1) * 3 * width] for y in range(height)], True)
    return a, b


def case_errors():
    a, b = make_clips(40, 30)
    small = os.path.join(tmp, "small.bmp")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=20x30", "-frames", "1", "-pix_fmt", "bgr24", small)
    rgb32 = os.path.join(tmp, "rgb32.bmp")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=40x30", "-frames", "1", "-pix_fmt", "bgra", rgb32)
    text = os.path.join(tmp, "text.bmp")
    open(text, "w").write("not a picture")
    out = os.path.join(tmp, "out.bmp")
    missing = os.path.join(tmp, "missing.bmp")
    cases = [
        ([krm, missing, b, out], "missing.bmp"),
        ([krm, a, text, out], "text.bmp"),
        ([krm, a, rgb32, out], "rgb32.bmp"),
        ([krm, a, small, out], "small.bmp"),
        ([os.path.join(tmp, "none.krm"), a, b, out], "none.krm"),
        (["--progress", "1.5", krm, a, b, out], "--progress"),
        (["--progress", "half", krm, a, b, out], "--progress"),
        (["--direction", "up", krm, a, b, out], "--direction"),
        (["--threads", "0", krm, a, b, out], "--threads"),
        (["--region", "0,0,41,30", krm, a, b, out], "--region"),
        (["--style", "glow", krm, a, b, out], "--style"),
        (["--color", "12345", krm, a, b, out], "--color"),
        ([krm, a, b, os.path.join(tmp, "no-dir", "out.bmp")], "out.bmp"),
        ([krm, a, b], "expected"),
    ]
    for args, needle in cases:
        result = host(*args)
        what = " ".join(os.path.basename(x) for x in args)
        refused(result, what, needle)
        check(not os.path.exists(out), "[%s] no output file" % what)
    check(sorted(os.listdir(tmp)) == ["a.bmp", "b.bmp", "b.raw", "rgb32.bmp", "small.bmp", "text.bmp"],
          "nothing left behind: %s" % os.listdir(tmp))
    # The preview's krm engine passes a module that does not load on as one line.
    if os.path.exists(preview):
        raw = os.path.join(tmp, "out.raw")
        result = run([preview, "--transition-only", "--engine", "krm", "--krm", text, "--krm-host", krm_host,
                      "--frames", "3",
                      "--size", "32x24", "--dump-raw", raw])
        refused(result, "--engine krm with a bad module", "text.bmp")
        check(not os.path.exists(raw), "--engine krm with a bad module: no output")


def case_render():
    need_preview()
    w, h = 67, 45  # odd: every row has padding
    a, b = make_clips(w, h)
    # Flipped pictures: the same files with the sign of the height turned.
    flipped = []
    for path in (a, b):
        data = bytearray(open(path, "rb").read())
        height, = struct.unpack_from("<i", data, 22)
        struct.pack_into("<i", data, 22, -height)
        flip = path.replace(".bmp", "-flip.bmp")
        open(flip, "wb").write(bytes(data))
        flipped.append(flip)
    # (direction, decoration and region, frames of 0, 0.25, 0.5, 0.75, 1 to check)
    variants = [
        ("grow", [], [0, 1, 2, 3, 4]),
        ("shrink", [], [1, 3]),
        ("grow", ["--border", "3", "--style", "border", "--color", "FF8000"], [2]),
        ("shrink", ["--style", "shadow", "--region", "5,3,40,30"], [1]),
    ]
    for direction, extra, checked in variants:
        raw = os.path.join(tmp, "preview.raw")
        result = run([preview, a, b, "-y", "--transition-only", "--frames", "5", "--direction", direction,
                      "--dump-raw", raw, *extra])
        check(result.returncode == 0, "preview: " + result.stderr.strip())
        frames = split_raw(raw, w, h)
        for k in checked:
            progress = ["0", "0.25", "0.5", "0.75", "1"][k]
            out = os.path.join(tmp, "out.bmp")
            result = host("--progress", progress, "--direction", direction, *extra, krm, a, b, out)
            what = "%s %s p=%s" % (direction, " ".join(extra), progress)
            if not check(result.returncode == 0, "[%s] render: %s" % (what, result.stderr.strip())):
                continue
            ow, oh, rows = read_bmp(out)
            check((ow, oh) == (w, h) and b"".join(rows) == frames[k], "[%s] equals the preview's frame" % what)
            os.remove(out)
    # --bottom-up hands the rows over as a DIB host does: the same as the
    # preview on the flipped pictures, flipped back.
    raw = os.path.join(tmp, "preview-flip.raw")
    run([preview, flipped[0], flipped[1], "--transition-only", "--frames", "3", "--dump-raw", raw])
    frames = split_raw(raw, w, h)
    out = os.path.join(tmp, "out.bmp")
    result = host("--bottom-up", "--progress", "0.5", krm, a, b, out)
    check(result.returncode == 0, "--bottom-up render: " + result.stderr.strip())
    _, _, rows = read_bmp(out)
    flipped_frame = b"".join(frames[1][y * 3 * w:(y + 1) * 3 * w] for y in reversed(range(h)))
    check(b"".join(rows) == flipped_frame, "--bottom-up: the flipped pictures' frame")


def case_engines():
    need_preview()
    a = os.path.join(tmp, "a.png")
    b = os.path.join(tmp, "b.mp4")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=90x60", "-frames", "1", a)
    ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=120x68:rate=25", "-frames", "8", "-pix_fmt", "yuv420p",
           "-c:v", "libx264", b)
    c = os.path.join(tmp, "c.mkv")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=72x40:rate=25", "-t", "1", "-c:v", "ffv1", c)
    variants = [
        ["--transition-only", "--size", "67x45", "--frames", "6", "--direction", "both"],
        ["--transition-only", "--size", "64x48", "--frames", "5", "--border", "3", "--style", "border",
         "--color", "FF8000"],
        ["--transition-only", "--size", "64x48", "--frames", "5", "--style", "soft", "--direction", "shrink"],
        ["--transition-only", "--size", "66x40", "--frames", "7", "--border", "5", "--style", "shadow",
         "--region", "4,6,50,30", "--easing", "ease-in-out", "--direction", "grow,shrink"],
        [a, b, "--transition-only", "--size", "80x50", "--frames", "6", "--direction", "grow,shrink"],
        [b, a, "--transition-only", "--frames", "4", "--border", "2", "--color", "00FF00"],
        # A join: clip A alone, the transition, then clip B.
        [c, b, "--offset", "0.5", "--frames", "5", "--direction", "shrink", "--border", "2"],
    ]
    # The pieces given, and (in turn) those of the build the tool is part of, which it
    # finds from its own place (the win32 build of the same tree).
    for number, args in enumerate(variants):
        dumps = []
        given = ["--krm", krm, "--krm-host", krm_host] if number % 2 == 0 else []
        for engine in ["builtin", "krm"]:
            raw = os.path.join(tmp, engine + ".raw")
            result = run([preview, *args, "-y", "--engine", engine, *given, "--dump-raw", raw])
            check(result.returncode == 0, "[%s %s] %s" % (engine, " ".join(args), result.stderr.strip()))
            dumps.append(open(raw, "rb").read() if os.path.exists(raw) else b"builtin")
        check(len(dumps[0]) > 0 and dumps[0] == dumps[1], "[%s] both engines give the same bytes" % " ".join(args))
    # The krm engine ran Wine in a prefix of its own under the cache folder.
    cache = os.environ.get("XDG_CACHE_HOME")
    if cache:
        prefix_dir = os.path.join(cache, "quorvandine", "wine")
        check(os.path.isfile(os.path.join(prefix_dir, "system.reg")), "the krm engine's prefix is %s" % prefix_dir)


def case_planted():
    # A shared folder above the working one: a launcher script and build pieces of
    # someone else's, a wine in the working folder and . (and an empty entry) on PATH.
    need_preview()
    marker = os.path.join(tmp, "ran")
    script = "#!/bin/sh\necho \"$0 $*\" >> %s\nexit 1\n" % marker
    work = os.path.join(tmp, "shared", "work")
    plant([os.path.join(tmp, "shared"), work],
          ["cmake/wine-run.sh", "build/win32/krm-host.exe", "build/win32/Quorvandine.krm", "build/win32/KRM32.dll",
           "wine", "wineserver", "Quorvandine.krm", "KRM32.dll", "krm-host.exe"], script)
    env = dict(os.environ, PATH=".::" + os.environ.get("PATH", ""))
    # The tool as built, and as installed by cmake --install (PREFIX/bin and
    # PREFIX/share/quorvandine/win32).
    prefix = os.path.join(tmp, "prefix")
    native_build = os.path.dirname(os.path.dirname(os.path.dirname(preview)))
    result = run(["cmake", "--install", native_build, "--prefix", prefix])
    check(result.returncode == 0, "cmake --install: %s" % result.stderr.strip())
    args = ["--transition-only", "--size", "40x30", "--frames", "4", "--border", "2", "-y", "--dump-raw"]
    for program in [preview, os.path.join(prefix, "bin", "quorvandine")]:
        dumps = []
        for engine in ["builtin", "krm"]:
            raw = os.path.join(tmp, engine + ".raw")
            result = subprocess.run([program, *args, raw, "--engine", engine], cwd=work, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True)
            check(result.returncode == 0, "[%s %s from a planted folder] %s" % (program, engine, result.stderr.strip()))
            dumps.append(open(raw, "rb").read() if os.path.exists(raw) else b"")
        check(dumps[0] and dumps[0] == dumps[1], "[%s] its own .krm rendered the frames, as builtin does" % program)
    check(not os.path.exists(marker), "nothing planted ran: %s" % (open(marker).read() if os.path.exists(marker)
                                                                    else ""))


def case_failing():
    # The fake module renders clip A for the first half of the transition and
    # fails from then on; it needs a KRM32.dll beside it like any module.
    need_preview()
    folder = os.path.join(tmp, "module")
    os.mkdir(folder)
    fake = os.path.join(folder, "Quorvandine.krm")
    shutil.copy(krm, fake)
    shutil.copy(os.path.join(os.path.dirname(krm_host), "KRM32.dll"), folder)
    out = os.path.join(tmp, "out.mp4")
    result = run([preview, "--transition-only", "--frames", "8", "--size", "32x24", "--engine", "krm",
                  "--krm", fake, "--krm-host", krm_host, "-o", out])
    lines = result.stderr.splitlines()
    check(result.returncode == 1 and len(lines) == 1 and "-1" in lines[0],
          "a module failing mid-way: exit 1, one line: %d %r" % (result.returncode, result.stderr))
    check(os.listdir(tmp) == ["module"], "no output left: %s" % os.listdir(tmp))


def case_watched():
    need_preview()
    folder = os.path.join(tmp, "watched")
    os.mkdir(folder)

    def outcome(what, proc, needle):
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        lines = err.splitlines()
        check(proc.returncode == 1 and len(lines) == 1 and needle in lines[0],
              "[%s] exit 1, one line with %r: %s %r" % (what, needle, proc.returncode, err))
        check(os.listdir(folder) == [], "[%s] nothing left behind: %s" % (what, os.listdir(folder)))

    # The .krm given as the server: what answers is not the serve protocol.
    proc = subprocess.Popen([preview, "--engine", "krm", "--krm-host", krm, "--transition-only", "--frames", "20",
                             "--size", "64x48", "-o", "out.mkv"], cwd=folder, stdin=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    proc.wait(timeout=120)
    outcome("the .krm as --krm-host", proc, "Quorvandine.krm is not krm-host.exe")
    # A Wine that answers a few bytes that are not a reply and ends, as the .krm's
    # "Application could not be started" does: whether it ended before the request
    # was written (the write fails) or after (the reply is cut short), what it said
    # shows that no server answered. Wine found on PATH; a prefix of its own.
    fake = os.path.join(tmp, "fake-wine")
    os.mkdir(fake, 0o755)
    for name, text in (("wine", "#!/bin/sh\nprintf 'no\\n'\nexit 1\n"), ("wineserver", "#!/bin/sh\nexit 0\n")):
        with open(os.path.join(fake, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(fake, name), 0o755)
    env = dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"], XDG_CACHE_HOME=os.path.join(tmp, "cache"))
    proc = subprocess.Popen([preview, "--engine", "krm", "--transition-only", "--frames", "20", "--size", "64x48",
                             "-o", "out.mkv"], cwd=folder, env=env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    proc.wait(timeout=120)
    outcome("a Wine that answers 'no'", proc, "krm-host.exe is not krm-host.exe")
    # The server killed mid-join, at a few moments (a write cut short by it once
    # ended the tool with SIGPIPE and no word).
    for delay in (0.3, 0.7, 1.1):
        proc = subprocess.Popen([preview, "--engine", "krm", "--transition-only", "--frames", "100000", "--size",
                                 "320x240", "-o", "out.mkv"], cwd=folder, stdin=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        child, deadline = None, time.monotonic() + 60
        while child is None and time.monotonic() < deadline and proc.poll() is None:
            # The server is the tool's child; it is serving once the output is under way.
            if os.listdir(folder):
                for pid in os.listdir("/proc"):
                    try:
                        with open("/proc/%s/stat" % pid) as f:
                            fields = f.read().rsplit(")", 1)[1].split()
                    except (OSError, IndexError):
                        continue
                    if pid.isdigit() and int(fields[1]) == proc.pid:
                        child = int(pid)
            time.sleep(0.05)
        check(child is not None, "[killed after %.1f s] the server was found" % delay)
        if child is not None:
            time.sleep(delay)
            os.kill(child, signal.SIGKILL)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        outcome("krm-host.exe killed after %.1f s" % delay, proc, "krm-host.exe ended: killed by signal 9")


{"info": case_info, "info_offsets": case_info_offsets, "errors": case_errors, "render": case_render,
 "engines": case_engines, "planted": case_planted, "failing": case_failing, "watched": case_watched}[case]()
finish()
