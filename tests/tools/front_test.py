"""quorvandine's command line and outputs as a new user meets them: TOOL CASE.

args    one table of argument orders (options first, clips first, mixed, --, a
        dash-named clip, a clip where an output is meant): what each run writes,
        and every input's bytes after each
errors  the messages that once misled: an odd size with a GIF or PNG first and an
        MP4 second, - as a clip, a % in a video's name; refusals that name only what was
        given, codec with container, --crf by codec, seconds without exponents, one
        decimal syntax, QUORVANDINE_THREADS; memory short: one line naming a clip or output
color   --color reaches the ring as 0x00BBGGRR: a ring pixel's bytes are the
        colour given, in the raw dump (BGR) and in a PNG frame (RGB)
gif     the GIF against ffmpeg's split,palettegen,paletteuse on the same frames;
        the same bytes on one thread and on several; above 50 fps the frames are
        made at 50; the two passes labelled on a terminal
"""
import math
import os
import resource
import subprocess
import sys

from tooltest import (check, ffmpeg, finish, listing, probe, raw_frames, refused, run, split_raw, under_terminal,
                      workdir)

tool = os.path.abspath(sys.argv[1])
case = sys.argv[2]
tmp = workdir("front-" + case)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def clip(name, source, size="64x48", seconds=1, codec="ffv1", crop=None):
    """A clip of a generator; crop=(w, h) cuts it to a size the generator does not make."""
    path = os.path.join(tmp, name)
    container = [] if "." in name else ["-f", "matroska"]
    vf = ["-vf", "format=yuv444p,crop=%d:%d:0:0" % crop] if crop else []  # after 4:2:0, crop cuts pairs
    ffmpeg("-f", "lavfi", "-i", "%s%ssize=%s:rate=25" % (source, ":" if "=" in source else "=", size),
           "-t", str(seconds), *vf, "-pix_fmt", "yuv444p" if crop else "yuv420p", "-c:v", codec,
           *container, path)
    return path


def case_args():
    # Clips of four containers and two names that start with "-"; 1 s each at
    # 25 fps, joined with a 0.4 s transition: 40 frames at 64x48.
    clip("a.mp4", "testsrc2", codec="libx264")
    clip("b.webm", "mandelbrot", codec="libvpx-vp9")
    clip("a.mkv", "testsrc2")
    clip("b.mkv", "mandelbrot")
    clip("-b.mkv", "smptebars")
    clip("-o", "rgbtestsrc")
    inputs = {n: read(os.path.join(tmp, n)) for n in os.listdir(tmp)}
    t = ["--duration", "0.4"]
    # (what, arguments, exit status, files the run makes, text in the one line of error)
    rows = [
        ("options first, as --help shows", ["-y", "-o", "out.mp4", *t, "a.mp4", "b.webm"], 0, ["out.mp4"], ""),
        ("clips first", ["a.mkv", "b.mkv", *t, "-o", "out.mkv"], 0, ["out.mkv"], ""),
        ("mixed", ["a.mkv", "-o", "out.mkv", *t, "b.mkv", "-q"], 0, ["out.mkv"], ""),
        ("-o twice, each one name", ["-o", "one.mkv", "a.mkv", "-o", "two.mkv", *t, "b.mkv"], 0,
         ["one.mkv", "two.mkv"], ""),
        ("--output=FILE and -oFILE", ["--output=one.mkv", "-otwo.mkv", *t, "a.mkv", "b.mkv"], 0,
         ["one.mkv", "two.mkv"], ""),
        ("-- ends the options", ["-o", "out.mkv", *t, "--", "a.mkv", "-b.mkv"], 0, ["out.mkv"], ""),
        ("-- and then a clip named -o", ["-o", "out.mkv", *t, "--", "-o", "b.mkv"], 0, ["out.mkv"], ""),
        ("./-b.mkv before --", ["./-b.mkv", "a.mkv", *t, "-o", "out.mkv"], 0, ["out.mkv"], ""),
        ("a trailing --", ["a.mkv", "b.mkv", *t, "-o", "out.mkv", "--"], 0, ["out.mkv"], ""),
        ("-b.mkv without --: an unknown option", ["a.mkv", "-b.mkv", *t, "-o", "out.mkv"], 2, [], "-b.mkv"),
        ("after --, -o is a clip: the clips -o, out.mkv and a.mkv, and no output",
         [*t, "--", "-o", "out.mkv", "a.mkv"], 2, [], "out.mkv: no such file"),
        ("-o FILE takes one name: the clip after it stays a clip",
         ["-y", "-o", "a.mkv", "b.mkv", *t], 2, [], "b.mkv"),
        ("a clip named as the output, with -y", ["-y", "-o", "b.mkv", "a.mkv", "b.mkv", *t], 2, [], "b.mkv"),
        ("-o with nothing after it", ["a.mkv", "b.mkv", "-o"], 2, [], "--output"),
        ("-o --", ["a.mkv", "b.mkv", "-o", "--"], 2, [], "--output"),
    ]
    for what, args, status, made, needle in rows:
        before = set(listing(tmp))
        result = subprocess.run([tool, *args], cwd=tmp, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        lines = result.stderr.splitlines()
        tag = "[%s: %s]" % (what, " ".join(args))
        check(result.returncode == status, "%s exit %d, expected %d: %r" % (tag, result.returncode, status,
                                                                            result.stderr))
        if status:
            check(len(lines) == 1 and needle in lines[0], "%s one line naming %s: %r" % (tag, needle, result.stderr))
        else:
            check(result.stderr == "", "%s nothing on stderr: %r" % (tag, result.stderr))
        for name, data in inputs.items():
            check(read(os.path.join(tmp, name)) == data, "%s %s untouched" % (tag, name))
        new = set(listing(tmp)) - before
        check(new == set(made), "%s makes %s: %s" % (tag, made, sorted(new)))
        for name in made:
            s = probe(os.path.join(tmp, name))
            check((s.get("width"), s.get("height"), s.get("nb_read_frames")) == (64, 48, "40"),
                  "%s %s is the join of the two clips: %s" % (tag, name, s))
            os.remove(os.path.join(tmp, name))


def case_errors():
    a = clip("a.mkv", "testsrc2", size="66x48", crop=(65, 47))
    b = clip("b.mkv", "mandelbrot", size="66x48", crop=(65, 47))
    os.mkdir(os.path.join(tmp, "seq"))
    os.mkdir(os.path.join(tmp, "50%"))
    t = [a, b, "--duration", "0.4"]
    # An odd size from the clips: every output takes the even size the 4:2:0
    # encoder needs, whatever the order, and nothing blames --size or --fps.
    for outputs in [["x.gif", "x.mp4"], ["seq/%04d.png", "x.mp4"], ["x.mp4", "x.gif"]]:
        args = [*t, "-y"] + [w for o in outputs for w in ("-o", os.path.join(tmp, o))]
        result = run([tool, *args])
        check(result.returncode == 0 and result.stderr == "",
              "odd clips into %s: exit %d %r" % (outputs, result.returncode, result.stderr))
        for o in outputs:
            s = probe(os.path.join(tmp, o))
            check((s.get("width"), s.get("height")) == (66, 48), "%s from odd clips is 66x48: %s" % (o, s))
    # A % in a video's name is a character, and so is one in a folder's name.
    result = run([tool, *t, "-o", os.path.join(tmp, "100%.mp4"), "-o", os.path.join(tmp, "50%", "%04d.png")])
    check(result.returncode == 0, "-o 100%%.mp4 -o 50%%/%%04d.png: exit %d %r" % (result.returncode, result.stderr))
    check(probe(os.path.join(tmp, "100%.mp4")).get("nb_read_frames") == "40", "100%.mp4 holds the join")
    check(sorted(os.listdir(os.path.join(tmp, "50%"))) == ["%04d.png" % i for i in range(1, 41)],
          "50%/ holds the 40 frames")
    # Standard input is no clip; a size names --size only when it was given (a photo too
    # big for a frame names itself); codec and container are checked together, and --crf
    # against the codec each output is written with; seconds as people write them; one
    # decimal syntax for every number; the environment's thread count as --threads.
    huge = os.path.join(tmp, "huge.png")
    ffmpeg("-f", "lavfi", "-i", "color=c=red:size=10000x10000", "-frames:v", "1", huge)
    mkv, mp4 = os.path.join(tmp, "x.mkv"), os.path.join(tmp, "x.mp4")
    before = set(listing(tmp))
    # (arguments, texts the one line holds, texts it must not hold, environment)
    rows = [(["-", b, "-o", mkv], ["standard input"], [], {}),
            ([a, "-", "-o", mkv], ["standard input"], [], {}),
            ([*t, "--size", "20000x2000", "-o", os.path.join(tmp, "big.webm")], ["--size 20000x2000"], [], {}),
            ([huge, a, "-o", mkv], ["huge.png", "10000x10000"], ["--size 10000"], {}),
            ([*t, "-o", os.path.join(tmp, "x.mov"), "--codec", "vp9"], ["x.mov", "vp9"], [], {}),
            ([*t, "-o", mp4, "--crf", "63"], ["--crf 63", "x.mp4", "h264"], [], {}),
            ([*t, "-o", os.path.join(tmp, "x.webm"), "-o", mp4, "--codec", "hevc", "--crf", "60"],
             ["--crf 60", "x.mp4", "hevc"], ["x.webm"], {}),
            ([a, b, "--frames", "100000", "-o", mkv], ["(--frames 100000)", "4000 s"], ["e+"], {}),
            ([a, b, a, "-o", mkv], ["b.mkv: 1 s long", "(the default length)"], ["--duration"], {}),
            ([a, b, "--fps", "1", "-o", mkv], ["the default 1 s transition", "1 frames at 1 fps"], ["--duration 1"],
             {}),
            ([*t, "--direction", "grow,,shrink", "-o", mkv], ["--direction grow,,shrink"], [], {}),
            ([*t, "--direction", "grow,", "-o", mkv], ["--direction grow,"], [], {})]
    for option, value in [("--duration", "0x0.8"), ("--fps", "0x19"), ("--still", "0x3"), ("--offset", "0x0"),
                          ("--frames", "0xa"), ("--threads", "0x2"), ("--crf", "0x10"), ("--duration", "4e-1"),
                          ("--fps", "2.5e1"), ("--offset", " 0.1"), ("--still", "+2"), ("--duration", "1,0x1")]:
        rows.append(([*t, option, value, "-o", mkv], ["%s %s" % (option, value)], [], {}))
    for value in ["abc", "0", "-1", "", "0x2", "65"]:
        rows.append(([*t, "-o", mkv], ["QUORVANDINE_THREADS=%s" % (value or "''")], [], {"QUORVANDINE_THREADS": value}))
    for args, needles, absent, env in rows:
        result = subprocess.run([tool, *args], env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True)
        refused(result, "%s %s" % (env, args), needles, absent)
    check(set(listing(tmp)) == before, "the refused runs write nothing: %s" % (set(listing(tmp)) ^ before))
    # What is good: .webm is vp9, whose range goes to 63; --threads replaces the environment's.
    for args, env in [([*t, "-o", os.path.join(tmp, "q.webm"), "--crf", "63"], {}),
                      ([*t, "-o", os.path.join(tmp, "q.mkv"), "--threads", "2"], {"QUORVANDINE_THREADS": "abc"}),
                      ([a, b, "-o", os.path.join(tmp, "q.mp4"), "--duration", ".4"], {"QUORVANDINE_THREADS": "3"})]:
        result = subprocess.run([tool, *args], env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True)
        check(result.returncode == 0 and result.stderr == "", "%s %s: exit 0: %d %r" % (env, args, result.returncode,
                                                                                   result.stderr))
    # Short of memory: whatever fails says so in one line naming the clip or the output it was for.
    gif, four_k = ["--size", "1920x1080", "-o", os.path.join(tmp, "m.gif")], [
        "--size", "3840x2160", "-o", os.path.join(tmp, "m.mkv"), "--dump-raw", os.path.join(tmp, "m.raw")]
    for limit, outputs in [(280, gif), (300, gif), (400, gif), (500, gif), (1100, four_k), (2600, four_k)]:
        result = subprocess.run([tool, a, b, "--duration", "0.2", "-y", *outputs], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit << 20, limit << 20)))
        lines = [line for line in result.stderr.splitlines() if line.startswith("quorvandine:")]
        named = lines and any(n in lines[0] for n in ["a.mkv", "b.mkv", "m.gif", "m.mkv", "m.raw"])
        check(result.returncode == 0 or (len(lines) == 1 and named),
              "under %d MiB: exit %d, one line naming a clip or an output: %r" % (limit, result.returncode,
                                                                                  result.stderr[-300:]))


def ring_pixels(frame, colour_bytes):
    """(pixels that are not black, of them those that are exactly the colour)."""
    lit = exact = 0
    for i in range(0, len(frame), 3):
        px = frame[i:i + 3]
        if px != b"\0\0\0":
            lit += 1
            exact += px == colour_bytes
    return lit, exact


def case_color():
    # Black clips: the only pixels that are not black are the ring's, drawn at
    # full weight by the hard border.
    a = clip("a.mkv", "color=c=black", size="48x40")
    b = clip("b.mkv", "color=c=black", size="48x40")
    for text, rgb in [("12AB34", (0x12, 0xAB, 0x34)), ("#FF8000", (0xFF, 0x80, 0x00)),
                      ("0x0000ff", (0x00, 0x00, 0xFF)), ("abcdef", (0xAB, 0xCD, 0xEF))]:
        raw = os.path.join(tmp, "ring.raw")
        seq = os.path.join(tmp, "ring%d.png")
        result = run([tool, a, b, "--transition-only", "--frames", "3", "--border", "3", "--style", "border",
                      "--color", text, "-y", "--dump-raw", raw, "-o", seq])
        if not check(result.returncode == 0, "--color %s: %s" % (text, result.stderr.strip())):
            continue
        middle = split_raw(raw, 48, 40)[1]
        lit, exact = ring_pixels(middle, bytes((rgb[2], rgb[1], rgb[0])))
        check(lit > 0 and exact == lit, "--color %s: the ring's %d pixels are blue %02X green %02X red %02X in "
              "the raw dump (%d are)" % (text, lit, rgb[2], rgb[1], rgb[0], exact))
        png = raw_frames(os.path.join(tmp, "ring2.png"), 48, 40)[0]  # read back as BGR24
        check(png == middle, "--color %s: the PNG frame has the ring of the raw dump" % text)
        rgb_frame = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(tmp, "ring2.png"), "-f",
                                    "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True).stdout
        lit, exact = ring_pixels(rgb_frame, bytes(rgb))
        check(lit > 0 and exact == lit,
              "--color %s: the PNG's ring pixels are red %02X green %02X blue %02X" % (text, *rgb))


def psnr(frames, reference):
    """PSNR in dB of frames against reference frames, over every byte."""
    error = count = 0
    for f, r in zip(frames, reference):
        error += sum((x - y) * (x - y) for x, y in zip(f, r))
        count += len(r)
    return 10 * math.log10(255.0 * 255.0 * count / error) if error else float("inf")


def case_gif():
    a = clip("a.mkv", "testsrc2", size="96x64", seconds=2)
    b = clip("b.mkv", "mandelbrot", size="96x64", seconds=2)
    # The same frames through ffmpeg's own one-pass chain, its statistics taken of
    # colours binned to 6 bits as the tool's are: the same pictures. Without the
    # bins, ffmpeg's pictures are as close to the frames as the tool's, within 0.5 dB.
    raw, ours, theirs, exact = (os.path.join(tmp, n) for n in ("join.raw", "ours.gif", "theirs.gif", "exact.gif"))
    result = run([tool, a, b, "--duration", "0.6", "--dump-raw", raw, "-o", ours])
    check(result.returncode == 0, "GIF and raw: %s" % result.stderr.strip())
    for out, bins in [(theirs, ",lutrgb=r=trunc(val/4)*4+2:g=trunc(val/4)*4+2:b=trunc(val/4)*4+2"), (exact, "")]:
        ffmpeg("-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "96x64", "-r", "25", "-i", raw, "-vf",
               "split[a][b];[a]format=rgb24%s,palettegen=stats_mode=full:reserve_transparent=0[p];"
               "[b]format=rgb24[v];[v][p]paletteuse=dither=sierra2_4a" % bins, out)
    mine, reference = raw_frames(ours, 96, 64), raw_frames(theirs, 96, 64)
    check(len(mine) == 85 and mine == reference,
          "the GIF's %d frames are ffmpeg's split,palettegen,paletteuse of the same frames (%d)" %
          (len(mine), len(reference)))
    source = split_raw(raw, 96, 64)
    ours_db, exact_db = psnr(mine, source), psnr(raw_frames(exact, 96, 64), source)
    check(ours_db > exact_db - 0.5, "the GIF is %.2f dB from its frames, ffmpeg's unbinned palette %.2f dB" %
          (ours_db, exact_db))
    # Workers never change a byte.
    one, many = os.path.join(tmp, "one.gif"), os.path.join(tmp, "many.gif")
    for threads, out in [("1", one), ("3", many)]:
        result = run([tool, a, b, "--duration", "0.6", "--threads", threads, "-o", out])
        check(result.returncode == 0, "--threads %s: %s" % (threads, result.stderr.strip()))
    check(read(one) == read(many) == read(ours), "the same GIF bytes on 1, 3 and the default threads")
    # Above 50 fps the frames are made at 50: 100 frames of transition last 2 s. With
    # a video beside it, that video gets its rate and the GIF every other frame.
    capped = os.path.join(tmp, "capped.gif")
    result = run([tool, "--transition-only", "--frames", "100", "--fps", "1000", "--size", "32x24", "-o", capped])
    s = probe(capped)
    check(result.returncode == 0 and (s.get("r_frame_rate"), s.get("nb_read_frames")) == ("50/1", "100"),
          "--fps 1000 into a GIF: 100 frames at 50 fps: %s %s" % (s, result.stderr.strip()))
    both_gif, both_mkv = os.path.join(tmp, "both.gif"), os.path.join(tmp, "both.mkv")
    result = run([tool, "--transition-only", "--frames", "20", "--fps", "100", "--size", "32x24",
                  "-o", both_gif, "-o", both_mkv])
    g, m = probe(both_gif), probe(both_mkv)
    check(result.returncode == 0 and (g.get("r_frame_rate"), g.get("nb_read_frames")) == ("50/1", "10") and
          (m.get("r_frame_rate"), m.get("nb_read_frames")) == ("100/1", "20"),
          "--fps 100 into a GIF and an MKV: 10 frames at 50 and 20 at 100: %s %s" % (g, m))
    # On a terminal the two passes say which they are.
    status, text = under_terminal([tool, "--transition-only", "--frames", "30", "--size", "32x24", "-y", "-o",
                                   os.path.join(tmp, "bar.gif")])
    check(status == 0 and "pass 1 of 2" in text and "pass 2 of 2" in text,
          "the progress bar labels both passes: %r" % text[-300:])


{"args": case_args, "errors": case_errors, "color": case_color, "gif": case_gif}[case]()
finish()
