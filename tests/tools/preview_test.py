"""quorvandine-preview end to end: PREVIEW CASE, CASE one of mp4, endpoints,
gif, errors."""
import json
import os
import sys

from tooltest import SCALE_FLAGS, check, ffmpeg, finish, raw_frames, run, split_raw, workdir

preview = sys.argv[1]
case = sys.argv[2]
tmp = workdir("preview-" + case)


def probe(path):
    result = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames",
                  "-of", "json", path])
    check(result.returncode == 0, "ffprobe reads %s: %s" % (path, result.stderr.strip()))
    return json.loads(result.stdout)["streams"][0]


def case_mp4():
    # The video decodes with the frame count, size and rate asked for.
    for frames, fps, size, direction in [("12", "25", "160x96", "grow"),
                                         ("9", "30000/1001", "96x64", "shrink"),
                                         ("5", "24", "128x72", "grow,shrink")]:
        out = os.path.join(tmp, "t-%s.mp4" % frames)
        result = run([preview, "--frames", frames, "--fps", fps, "--size", size,
                      "--direction", direction, "-o", out])
        check(result.returncode == 0, "render %s: %s" % (out, result.stderr.strip()))
        s = probe(out)
        segments = len(direction.split(","))
        w, h = size.split("x")
        check(s["codec_name"] == "h264" and s["pix_fmt"] == "yuv420p", "%s is H.264 yuv420p: %s" % (out, s))
        check((s["width"], s["height"]) == (int(w), int(h)), "%s is %s: %s" % (out, size, s))
        check(s["r_frame_rate"] == (fps if "/" in fps else fps + "/1"), "%s runs at %s: %s" % (out, fps, s))
        check(int(s["nb_read_frames"]) == int(frames) * segments,
              "%s has %d frames: %s" % (out, int(frames) * segments, s))
    # --duration with --fps, and an odd size padded to even for H.264.
    out = os.path.join(tmp, "odd.mp4")
    result = run([preview, "--duration", "0.4", "--fps", "30", "--size", "67x45", "-o", out])
    check(result.returncode == 0, "render odd size: " + result.stderr.strip())
    s = probe(out)
    check((s["width"], s["height"], int(s["nb_read_frames"])) == (68, 46, 12),
          "0.4 s at 30 fps of 67x45 is 12 frames of 68x46: %s" % s)


def case_gif():
    out = os.path.join(tmp, "t.gif")
    sheet = os.path.join(tmp, "sheet.png")
    result = run([preview, "--frames", "7", "--size", "120x80", "-o", out, "--sheet", sheet,
                  "--direction", "both"])
    check(result.returncode == 0, "render gif: " + result.stderr.strip())
    s = probe(out)
    check((s["codec_name"], s["width"], s["height"], int(s["nb_read_frames"])) == ("gif", 120, 80, 14),
          "the GIF has 14 frames of 120x80: %s" % s)
    s = probe(sheet)
    # Five 120-pixel pictures and six 12-pixel margins a row.
    check(s["codec_name"] == "png" and s["width"] == 5 * 120 + 6 * 12, "contact sheet size: %s" % s)


def case_endpoints():
    # Clip A a still image, clip B a video of another size: frame 0 is clip A
    # and the last frame clip B, after the same conversion ffmpeg does.
    a = os.path.join(tmp, "a.png")
    b = os.path.join(tmp, "b.mp4")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames", "1", a)
    ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=160x90:rate=25", "-frames", "10",
           "-pix_fmt", "yuv420p", "-c:v", "libx264", b)
    w, h, n = 96, 64, 6
    ref_a = raw_frames(a, w, h, "scale=%d:%d:%s" % (w, h, SCALE_FLAGS))[0]
    ref_b = raw_frames(b, w, h, "select=eq(n\\,%d),scale=%d:%d:%s" % (n - 1, w, h, SCALE_FLAGS))[0]
    for direction in ["grow", "shrink"]:
        raw = os.path.join(tmp, direction + ".raw")
        seq = os.path.join(tmp, direction + "-%03d.png")
        result = run([preview, a, b, "--frames", str(n), "--direction", direction,
                      "--dump-raw", raw, "-o", seq])
        check(result.returncode == 0, "render %s: %s" % (direction, result.stderr.strip()))
        frames = split_raw(raw, w, h)
        check(len(frames) == n, "%s: %d raw frames" % (direction, n))
        check(frames[0] == ref_a, "%s: frame 0 is clip A" % direction)
        check(frames[-1] == ref_b, "%s: last frame is clip B" % direction)
        check(frames[n // 2] not in (ref_a, ref_b), "%s: a middle frame is a mix" % direction)
        # The PNG sequence, numbered from 0, holds the same frames exactly.
        names = sorted(f for f in os.listdir(tmp) if f.startswith(direction + "-"))
        check(names == ["%s-%03d.png" % (direction, i) for i in range(n)], "%s: sequence names %s" % (direction, names))
        pngs = raw_frames(seq, w, h, extra=("-start_number", "0"))
        check(pngs == frames, "%s: the PNG sequence equals the raw frames" % direction)
    # Every easing keeps the end points exact and changes the frames between.
    middles = []
    for easing in ["linear", "ease-in", "ease-out", "ease-in-out"]:
        raw = os.path.join(tmp, easing + ".raw")
        result = run([preview, a, b, "--frames", str(n), "--easing", easing, "--dump-raw", raw])
        check(result.returncode == 0, "render --easing %s: %s" % (easing, result.stderr.strip()))
        frames = split_raw(raw, w, h)
        check(frames[0] == ref_a and frames[-1] == ref_b, "--easing %s: first frame is clip A, last clip B" % easing)
        middles.append(frames[1])
    check(len(set(middles)) == 4, "the four easings give four different second frames")
    # --size conforms both clips; the default is clip A's size.
    raw = os.path.join(tmp, "sized.raw")
    result = run([preview, b, a, "--frames", "2", "--size", "50x40", "--dump-raw", raw])
    check(result.returncode == 0, "render --size: " + result.stderr.strip())
    frames = split_raw(raw, 50, 40)
    check(frames[1] == raw_frames(a, 50, 40, "scale=50:40:" + SCALE_FLAGS)[0], "--size 50x40: clip B conformed")
    check(frames[0] == raw_frames(b, 50, 40, "select=eq(n\\,0),scale=50:40:" + SCALE_FLAGS)[0],
          "--size 50x40: clip A conformed")
    # A clip shorter than the transition holds its last picture.
    raw = os.path.join(tmp, "long.raw")
    result = run([preview, a, b, "--frames", "20", "--dump-raw", raw])
    frames = split_raw(raw, w, h)
    check(frames[-1] == raw_frames(b, w, h, "select=eq(n\\,9),scale=%d:%d:%s" % (w, h, SCALE_FLAGS))[0],
          "a 10-frame clip B holds its last picture to frame 20")
    # Frames large enough to be cut between threads come out the same with
    # one thread and with seven.
    dumps = []
    for threads in ["1", "7"]:
        raw = os.path.join(tmp, "threads-%s.raw" % threads)
        result = run([preview, "--frames", "6", "--size", "480x322", "--direction", "both",
                      "--threads", threads, "--dump-raw", raw])
        check(result.returncode == 0, "render --threads %s: %s" % (threads, result.stderr.strip()))
        dumps.append(open(raw, "rb").read())
    check(len(dumps[0]) == 12 * 480 * 322 * 3 and dumps[0] == dumps[1],
          "--threads 1 and --threads 7 give the same frames")


def listing():
    return sorted(os.listdir(tmp))


def case_errors():
    text = os.path.join(tmp, "notes.txt")
    open(text, "w").write("no pictures here\n")
    junk = os.path.join(tmp, "junk.mp4")
    open(junk, "wb").write(bytes(range(256)) * 64)
    audio = os.path.join(tmp, "tone.wav")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", audio)
    good = os.path.join(tmp, "good.png")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames", "1", good)
    keep = os.path.join(tmp, "keep.mp4")
    open(keep, "wb").write(b"an older file the failed run must not touch")
    out = os.path.join(tmp, "out.mp4")
    missing = os.path.join(tmp, "missing.mov")
    nodir = os.path.join(tmp, "no-such-dir", "out.mp4")
    # (arguments, text the one line must contain, output that must not appear)
    cases = [
        ([missing, good, "-o", out], missing, out),
        ([junk, good, "-o", out], junk, out),
        ([good, audio, "-o", out], audio, out),
        ([good, good, "-o", nodir], nodir, nodir),
        ([good, good, "-o", tmp], tmp, None),
        ([good, junk, "-o", keep], junk, None),
        (["--frames", "1", "-o", out], "--frames", out),
        (["--frames", "ten", "-o", out], "--frames", out),
        (["--frames", "3", "--duration", "1", "-o", out], "--duration", out),
        (["--duration", "0.01", "-o", out], "--duration", out),
        (["--fps", "0", "-o", out], "--fps", out),
        (["--fps", "fast", "-o", out], "--fps", out),
        (["--size", "640", "-o", out], "--size", out),
        (["--size", "0x10", "-o", out], "--size", out),
        (["--size", "30000x10", "-o", out], "--size", out),
        (["--size", "64x48", "--region", "10,10,60,10", "-o", out], "--region", out),
        (["--region", "1,2,3", "-o", out], "--region", out),
        (["--direction", "sideways", "-o", out], "--direction", out),
        (["--easing", "bounce", "-o", out], "--easing", out),
        (["--border", "-3", "-o", out], "--border", out),
        (["--color", "GG0000", "-o", out], "--color", out),
        (["--style", "glow", "-o", out], "--style", out),
        (["--engine", "gpu", "-o", out], "--engine", out),
        (["--threads", "0", "-o", out], "--threads", out),
        (["--threads", "65", "-o", out], "--threads", out),
        (["--krm", os.path.join(tmp, "none.krm"), "--engine", "krm", "-o", out], "none.krm", out),
        (["-o", os.path.join(tmp, "out.avi")], "out.avi", os.path.join(tmp, "out.avi")),
        (["-o", os.path.join(tmp, "frame.png")], "frame.png", os.path.join(tmp, "frame.png")),
        (["-o", os.path.join(tmp, "f%d-%d.png")], "f%d-%d.png", None),
        (["-o", os.path.join(tmp, "f%5d.png")], "f%5d.png", None),
        (["-o", os.path.join(tmp, "f%04d%%.png")], "f%04d%%.png", None),
        (["--sheet", os.path.join(tmp, "sheet.jpg")], "sheet.jpg", os.path.join(tmp, "sheet.jpg")),
        ([good], good, None),
        (["--no-such-option", "-o", out], "--no-such-option", out),
        ([], "--output", None),
    ]
    before = listing()
    for args, needle, output in cases:
        result = run([preview, *args])
        what = " ".join(args)
        lines = result.stderr.splitlines()
        check(result.returncode == 2, "[%s] exit status 2, got %d" % (what, result.returncode))
        check(len(lines) == 1 and needle in lines[0],
              "[%s] one line naming %s, got %r" % (what, needle, result.stderr))
        if output:
            check(not os.path.exists(output), "[%s] no %s" % (what, output))
        check(listing() == before, "[%s] nothing left behind: %s" % (what, set(listing()) ^ set(before)))
    check(open(keep, "rb").read() == b"an older file the failed run must not touch", "keep.mp4 unchanged")
    # A later output that cannot be written removes the earlier ones' files too.
    result = run([preview, "--frames", "3", "--size", "32x32", "-o", out, "-o", nodir,
                  "--sheet", os.path.join(tmp, "s.png")])
    check(result.returncode == 2 and listing() == before, "a failing second output leaves nothing")
    # And a good run leaves exactly its outputs.
    result = run([preview, "--frames", "3", "--size", "32x32", "-o", out, "-o",
                  os.path.join(tmp, "q%02d.png")])
    check(result.returncode == 0 and result.stderr == "", "quiet good run: " + result.stderr)
    check(sorted(set(listing()) - set(before)) == ["out.mp4", "q00.png", "q01.png", "q02.png"],
          "a good run leaves its outputs only: %s" % (set(listing()) - set(before)))


{"mp4": case_mp4, "gif": case_gif, "endpoints": case_endpoints, "errors": case_errors}[case]()
finish()
