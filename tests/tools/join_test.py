"""quorvandine end to end: TOOL CASE, CASE one of join, picture, outputs,
transition, errors, failures. Clips are made here with FFmpeg's generators and
every result is read back with ffprobe and FFmpeg's own filters."""
import os
import resource
import subprocess
import sys

import tooltest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import box_model  # noqa: E402
from tooltest import (SCALE_FLAGS, check, check_crossfade, conform, decoded_seconds, ffmpeg, finish, frames_at,
                      has_stream, level, probe, raw_frames, refused, run, split_raw, stream_seconds,
                      workdir)

tool = sys.argv[1]
case = sys.argv[2]
tmp = workdir("join-" + case)


def make_clip(name, *args, **kwargs):
    return tooltest.make_clip(os.path.join(tmp, name), *args, **kwargs)


def good(args, what):
    return tooltest.good(tool, args, what)


def check_lengths(what, out, a, b, fps, n, offset_frames=None):
    """The README's formula: the output has round(offset x fps) frames of A (by default A's frames
    less the transition's n) and then all of B's, each clip as long as it decodes to; the sound
    lasts as long as the picture."""
    first = offset_frames if offset_frames is not None else frames_at(decoded_seconds(a), fps) - n
    want = (first + frames_at(decoded_seconds(b), fps)) / fps
    video, audio = stream_seconds(out, "v:0"), stream_seconds(out, "a:0")
    check(abs(video - want) <= 1.0 / fps + 1e-6, "%s: the picture lasts %.3f s, the formula gives %.3f s" % (
        what, video, want))
    check(abs(audio - video) <= 1.0 / fps + 1e-6, "%s: the sound lasts %.3f s, the picture %.3f s" % (
        what, audio, video))


def box_frame(a, b, w, h, progress, grow):
    """One transition frame as the plug-in's contract draws it, written here from scratch: a box
    centred in the frame, each side the frame's times the progress (a float) truncated, with the
    incoming clip (grow) or the outgoing one (shrink) scaled into it by nearest neighbour (a
    step of 8 fraction bits), the other clip around it. Frames are packed BGR rows."""
    p = box_model.float32(progress)
    if p <= 0.0:
        return a
    if p >= 1.0:
        return b
    outer, inner = (a, b) if grow else (b, a)
    left, top, right, bottom = box_model.box(w, h, p, grow)
    bw, bh = right - left, bottom - top
    cols, rows = box_model.steps(w, bw), box_model.steps(h, bh)
    out = bytearray(outer)
    for j, sy in enumerate(rows):
        line = b"".join(inner[(sy * w + sx) * 3:(sy * w + sx) * 3 + 3] for sx in cols)
        at = ((top + j) * w + left) * 3
        out[at:at + 3 * bw] = line
    return bytes(out)


def case_join():
    # Clips of different sizes, rates, sample rates and tones.
    a = make_clip("a.mkv", "testsrc2", "160x120", 25, 2, tone=440)
    b = make_clip("b.mkv", "mandelbrot", "96x128", 30, 2, tone=3000, channels=2)
    w, h = 160, 120
    join = os.path.join(tmp, "join.mp4")
    if good([a, b, "--offset", "0.8", "--duration", "0.4", "-o", join], "join into MP4"):
        s = probe(join)
        check((s["codec_name"], s["width"], s["height"], s["r_frame_rate"]) == ("h264", w, h, "25/1"),
              "the join is H.264 at A's size and rate: %s" % s)
        check(int(s["nb_read_frames"]) == 20 + 50, "20 frames of A, then all 50 of B: %s" % s)
        check(abs(s["duration"] - 2.8) < 0.05, "lasts offset + B's length, 2.8 s: %s" % s["duration"])
        keys = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey", "-show_entries",
                    "frame=pts_time", "-of", "csv=p=0", join]).stdout.split()
        check([float(k.strip(",")) for k in keys] == [0.0, 1.2], "key frames at 0 and where B takes over: %s" % keys)
        au = probe(join, "a:0", count=False)
        check((au.get("codec_name"), au.get("sample_rate")) == ("aac", "48000"), "AAC audio: %s" % au)
        for start, end, a_loud, b_loud in [(0.05, 0.7, True, False), (0.88, 1.12, True, True),
                                           (1.3, 2.7, False, True)]:
            la, lb = level(join, start, end, 440), level(join, start, end, 3000)
            for name, value, loud in [("A's tone", la, a_loud), ("B's tone", lb, b_loud)]:
                check(value > -40 if loud else value < -55,
                      "%s %s from %g s to %g s: %.1f dB" % (name, "heard" if loud else "silent", start,
                                                            end, value))

    # The same join in the plug-in's 24-bit frames: before the offset clip A,
    # after the transition clip B, both converted as FFmpeg converts them.
    raw = os.path.join(tmp, "join.raw")
    if good([a, b, "--offset", "0.8", "--duration", "0.4", "--dump-raw", raw], "join into raw frames"):
        frames = split_raw(raw, w, h)
        ref_a = raw_frames(a, w, h, conform(w, h, 25, (w, h)))
        ref_b = raw_frames(b, w, h, conform(w, h, 25, (96, 128)))
        check(len(frames) == 70 and len(ref_b) == 50, "70 frames: %d (B %d)" % (len(frames), len(ref_b)))
        check(frames[:20] == ref_a[:20], "frames 0-19 are clip A's 0-19")
        check(frames[30:] == ref_b[10:], "frames 30-69 are clip B's 10-49")
        check(frames[20] == ref_a[20] and frames[29] == ref_b[9],
              "the transition starts on A's frame 20 and ends on B's frame 9")
        check(frames[25] not in (ref_a[25], ref_b[5]), "a middle frame of the transition is a mix")
        # The transition is the renderer on those pictures: the same frames as
        # --transition-only on clip A from the offset.
        trimmed = os.path.join(tmp, "a-from-offset.mkv")
        ffmpeg("-i", a, "-vf", "trim=start_frame=20,setpts=PTS-STARTPTS", "-c:v", "ffv1", trimmed)
        only = os.path.join(tmp, "only.raw")
        if good([trimmed, b, "--transition-only", "--frames", "10", "--dump-raw", only], "transition only"):
            check(split_raw(only, w, h) == frames[20:30],
                  "the join's transition frames are the renderer's on the same pictures")

    # Frames outside the transition reach the encoder in their own pixel
    # format: losslessly coded, they are clip A's and B's YUV exactly.
    lossless = os.path.join(tmp, "lossless.mkv")
    if good([a, a, "--offset", "0.8", "--duration", "0.4", "--crf", "0", "--no-audio", "-o", lossless],
            "lossless join"):
        size = w * h * 3 // 2
        yuv = subprocess.run(["ffmpeg", "-v", "error", "-i", lossless, "-f", "rawvideo", "-"],
                             capture_output=True).stdout
        src = subprocess.run(["ffmpeg", "-v", "error", "-i", a, "-f", "rawvideo", "-"],
                             capture_output=True).stdout
        check(len(yuv) == 70 * size, "the lossless join has 70 frames: %d" % (len(yuv) // size))
        check(yuv[:20 * size] == src[:20 * size] and yuv[30 * size:] == src[10 * size:],
              "untouched frames keep clip A's YUV bytes")
        check(not has_stream(lossless, "a"), "--no-audio: no audio stream")

    # The defaults: the transition is 1 s and ends where clip A ends.
    default = os.path.join(tmp, "default.mkv")
    if good([a, b, "-o", default], "join with the defaults"):
        s = probe(default)
        check(int(s["nb_read_frames"]) == 25 + 50, "1 s of A alone, then B: %s" % s)
        check(probe(default, "a:0", count=False).get("codec_name") == "opus", "Opus in Matroska")
    # Clip A's length is its picture's, not its longer sound's (Matroska keeps it in a tag).
    longer = os.path.join(tmp, "longer-sound.mkv")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
           "sine=frequency=440:duration=3", "-c:v", "ffv1", "-c:a", "flac", longer)
    out = os.path.join(tmp, "longer.mkv")
    if good([longer, b, "-o", out], "clip A with a longer sound"):
        check(int(probe(out)["nb_read_frames"]) == 25 + 50, "the transition ends with A's picture")

    # Where the transition falls: --offset is rounded to the nearest frame
    # (0.5 s at 25 fps starts it on frame 13, whose progress 0 is A's frame
    # 13), and a transition that ends exactly on A's last frame is taken.
    ref_a = raw_frames(a, w, h, conform(w, h, 25, (w, h)))
    ref_b = raw_frames(b, w, h, conform(w, h, 25, (96, 128)))
    for offset, first in [("0.5", 13), ("1.6", 40)]:
        raw = os.path.join(tmp, "offset-%s.raw" % offset)
        if good([a, b, "--offset", offset, "--frames", "10", "--dump-raw", raw], "--offset " + offset):
            frames = split_raw(raw, w, h)
            check(len(frames) == first + 50, "--offset %s: %d frames of A, then B's 50: %d" % (
                offset, first, len(frames)))
            check(frames[:first + 1] == ref_a[:first + 1] and frames[first + 1] != ref_a[first + 1],
                  "--offset %s: A alone to frame %d, the transition from there" % (offset, first))
            check(frames[first + 9:] == ref_b[9:], "--offset %s: B's frame 9 ends the transition" % offset)

    # The transition's frames against a literal model of the box, progress
    # k/(N-1) on frame k: lossless RGB clips, so the plug-in's input is known.
    ma = make_clip("model-a.mkv", "testsrc2", "64x48", 25, 2, codec="png", extra=("-pix_fmt", "rgb24"))
    mb = make_clip("model-b.mkv", "mandelbrot", "64x48", 25, 1, codec="png", extra=("-pix_fmt", "rgb24"))
    frames_a, frames_b = raw_frames(ma, 64, 48), raw_frames(mb, 64, 48)
    for direction in ["grow", "shrink"]:
        raw = os.path.join(tmp, "model-%s.raw" % direction)
        if good([ma, mb, "--offset", "1", "--frames", "9", "--direction", direction, "--dump-raw", raw],
                "model " + direction):
            frames = split_raw(raw, 64, 48)
            wrong = [k for k in range(9) if frames[25 + k] != box_frame(
                frames_a[25 + k], frames_b[k], 64, 48, k / 8.0, direction == "grow")]
            check(len(frames) == 50 and not wrong, "%s: transition frames unlike the model at k/8: %s" % (
                direction, wrong))

    # The sound's crossfade hugs the picture's transition at both ends: at
    # 10 fps a frame is 100 ms, and windows 30 to 90 ms inside and outside
    # each end tell a fade one frame early or late.
    fa = make_clip("fade-a.mkv", "testsrc2", "64x48", 10, 3, tone=440)
    fb = make_clip("fade-b.mkv", "mandelbrot", "64x48", 10, 3, tone=3000)
    out = os.path.join(tmp, "fade.mp4")
    if good([fa, fb, "--offset", "1.5", "--duration", "0.6", "-o", out], "crossfade"):
        full = {440: level(out, 0.2, 1.3, 440), 3000: level(out, 2.3, 4.3, 3000)}
        check_crossfade("crossfade of A (440 Hz) into B (3000 Hz)", out, 1.5, 2.1, 3000, 440, full)


def case_picture():
    a = make_clip("a.mkv", "testsrc2", "160x120", 25, 1)
    # 97x128 scales to 91x120 in 160x120: bars of 34 and 35 columns, the odd
    # one on the right as FFmpeg's pad puts it.
    b = make_clip("b.mkv", "mandelbrot", "97x128", 25, 1)
    w, h = 160, 120
    # --fit: clip B's other shape padded, cropped or stretched into A's.
    for fit in ["pad", "crop", "stretch"]:
        raw = os.path.join(tmp, fit + ".raw")
        if good([a, b, "--offset", "0.2", "--duration", "0.2", "--fit", fit, "--dump-raw", raw], "--fit " + fit):
            frames = split_raw(raw, w, h)
            ref = raw_frames(b, w, h, conform(w, h, 25, (97, 128), fit=fit))
            check(frames[-10:] == ref[-10:], "--fit %s: clip B's last frames as FFmpeg fits them" % fit)
    white = make_clip("white.mkv", "mandelbrot", "97x128", 25, 1, extra=("-vf", "lutrgb=r=255:g=255:b=255"))
    raw = os.path.join(tmp, "bars.raw")
    if good([a, white, "--offset", "0.2", "--duration", "0.2", "--dump-raw", raw], "bars"):
        last = split_raw(raw, w, h)[-1]
        dark = [x for x in range(w) if all(last[(y * w + x) * 3 + c] < 8 for y in range(h) for c in range(3))]
        check(dark == list(range(34)) + list(range(125, 160)),
              "a 91-column picture in 160: black columns 0-33 and 125-159, got %s" % dark)
    # Rotation metadata: clip A shown upright decides the output's shape.
    rotated = os.path.join(tmp, "rotated.mov")
    ffmpeg("-i", a, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated)
    raw = os.path.join(tmp, "rotated.raw")
    if good([rotated, b, "--offset", "0.2", "--duration", "0.2", "--dump-raw", raw], "rotated clip"):
        frames = split_raw(raw, h, w)
        ref = raw_frames(rotated, h, w, conform(h, w, 25, (h, w)))  # ffmpeg rotates on its own
        check(len(frames) == 30 and frames[:5] == ref[:5], "a rotated clip A is shown upright, %dx%d" % (h, w))
    # Alpha is composited over black: 50% red is dark red.
    alpha = os.path.join(tmp, "alpha.mov")
    ffmpeg("-f", "lavfi", "-i", "color=red@0.5:size=64x48:rate=25,format=rgba", "-t", "1", "-c:v", "png",
           alpha)
    raw = os.path.join(tmp, "alpha.raw")
    if good([alpha, b, "--offset", "0.2", "--duration", "0.2", "--dump-raw", raw], "clip with alpha"):
        first = split_raw(raw, 64, 48)[0]
        pixels = {first[i:i + 3] for i in range(0, len(first), 3)}
        check(all(p[0] <= 3 and p[1] <= 3 and 122 <= p[2] <= 134 for p in pixels),
              "50%% red over black is dark red: %s" % sorted(pixels)[:4])
    # So is the alpha WebM keeps beside the picture (alpha_mode=1), for VP9 and VP8: fully
    # transparent white is black, as ffmpeg shows it with libvpx's decoders.
    for codec in ["libvpx-vp9", "libvpx"]:
        clear = os.path.join(tmp, "clear-%s.webm" % codec)
        ffmpeg("-f", "lavfi", "-i", "color=white:size=64x48:rate=25,format=yuva420p,geq=lum=255:cb=128:cr=128:a=0",
               "-t", "1", "-c:v", codec, "-auto-alt-ref", "0", clear)
        if good([clear, b, "--offset", "0.2", "--duration", "0.2", "-y", "--dump-raw", raw], "transparent white " + codec):
            first = split_raw(raw, 64, 48)[0]
            check(max(first) == 0, "%s: transparent white over black is black, not up to %d" % (codec, max(first)))
    # Interlaced clips are deinterlaced with bwdif.
    interlaced = make_clip("interlaced.mp4", "testsrc2", "160x120", 50, 1, codec="libx264",
                           extra=("-vf", "tinterlace=interleave_top,fieldorder=tff", "-flags", "+ildct+ilme",
                                  "-x264opts", "tff=1"))
    raw = os.path.join(tmp, "interlaced.raw")
    if good([interlaced, a, "--offset", "0.2", "--duration", "0.2", "--dump-raw", raw], "interlaced clip"):
        frames = split_raw(raw, w, h)
        ref = raw_frames(interlaced, w, h, conform(w, h, 25, (w, h),
                                                   before="bwdif=mode=send_frame:deint=interlaced,"))
        check(frames[:5] == ref[:5], "an interlaced clip A is deinterlaced by bwdif")


def case_outputs():
    """Every kind of output; each output's frames the same whichever others are asked for."""
    a = make_clip("a.mp4", "testsrc2", "64x48", 60, 1, tone=440, codec="libx264")
    b = make_clip("b.mp4", "mandelbrot", "80x48", 24, 1, codec="libx264")  # no sound
    join = [a, b, "--duration", "0.5"]
    # (output, extra options, video codec, audio codec, frame rate)
    for name, extra, vcodec, acodec, rate in [
        ("o.webm", [], "vp9", "opus", "60/1"),
        ("o.mkv", ["--codec", "hevc"], "hevc", "opus", "60/1"),
        ("o.mov", [], "h264", "aac", "60/1"),
        ("o.mp4", ["--codec", "vp9", "--fps", "29.97"], "vp9", "aac", "30000/1001"),
        ("o.gif", [], "gif", None, "50/1"),
    ]:
        out = os.path.join(tmp, name)
        if not good(join + extra + ["-o", out], name):
            continue
        s = probe(out)
        check((s["codec_name"], s["r_frame_rate"]) == (vcodec, rate), "%s: %s at %s: %s" % (name, vcodec, rate, s))
        fps = 50 if name.endswith(".gif") else 30000 / 1001 if "--fps" in extra else 60
        check(abs(int(s["nb_read_frames"]) - round(1.5 * fps)) <= 1, "%s: 1.5 s of frames: %s" % (name, s))
        if acodec:
            au = probe(out, "a:0", count=False)
            check(au.get("codec_name") == acodec, "%s: %s audio: %s" % (name, acodec, au))
            # Clip A's tone, then the silence of clip B, which has none.
            check(level(out, 0.1, 0.4, 440) > -40 and level(out, 1.1, 1.4, 440) < -55,
                  "%s: A's tone, then B's silence" % name)
        else:
            check(not has_stream(out, "a"), "%s: no audio" % name)
            # One palette for the whole GIF: all its frames together use at most 256 colours.
            colours = {f[i:i + 3] for f in raw_frames(out, 64, 48) for i in range(0, len(f), 3)}
            check(32 < len(colours) <= 256, "%s: one palette, %d colours in all" % (name, len(colours)))
    # Every output of one run gets the sound.
    two = [os.path.join(tmp, "two.mp4"), os.path.join(tmp, "two.webm")]
    if good(join + ["-o", two[0], "-o", two[1]], "two outputs"):
        check([probe(p, "a:0", count=False).get("codec_name") for p in two] == ["aac", "opus"],
              "both outputs have their audio")
    # A PNG sequence is numbered from 1, as ffmpeg numbers one.
    seq = os.path.join(tmp, "seq")
    os.mkdir(seq)
    if good(join + ["--no-audio", "-o", os.path.join(seq, "%04d.png")], "PNG sequence"):
        names = sorted(os.listdir(seq))
        check(names == ["%04d.png" % i for i in range(1, 91)], "PNG names 0001.png to 0090.png: %s" % names[:3])
    # Colour tags: BT.709 from 720 rows up, BT.601 below; the x264 settings asked for.
    for size, space, primaries in [("1280x720", "bt709", "bt709"), ("64x48", "smpte170m", "smpte170m")]:
        out = os.path.join(tmp, "tags-%s.mp4" % size)
        if good(join + ["--size", size, "--crf", "30", "--preset", "ultrafast", "-o", out], "tags " + size):
            s = probe(out, count=False)
            check((s.get("color_space"), s.get("color_primaries"), s.get("color_transfer")) ==
                  (space, primaries, "bt709" if space == "bt709" else "smpte170m"),
                  "%s tagged %s: %s" % (size, space, s))
            data = open(out, "rb").read()
            check(b"crf=30.0" in data and b"subme=0" in data, "%s: x264 ran with --crf 30 --preset ultrafast" % size)
    # One conversion into the plug-in's frames (B, 80x48, is fitted into 64x48): the raw dump
    # is the same bytes whichever other output the run writes, and alone it is FFmpeg's own
    # conversion of the clips to BGR24; the PNG frames, the GIF and a lossless video are
    # likewise the same with and without the others.
    def made(extra, what):
        raw = os.path.join(tmp, "same.raw")
        ok = good(join + ["-y", "--dump-raw", raw] + extra, what)
        return open(raw, "rb").read() if ok else None
    alone = made([], "--dump-raw alone")
    if alone is not None:
        frames = split_raw(os.path.join(tmp, "same.raw"), 64, 48)
        check(frames[:20] == raw_frames(a, 64, 48)[:20], "the dump alone: A as ffmpeg converts it to bgr24")
        check(frames[-20:] == raw_frames(b, 64, 48, conform(64, 48, 60, (80, 48)))[-20:],
              "the dump alone: B as ffmpeg fits and converts it")
    os.mkdir(os.path.join(tmp, "same"))
    for extra in [["-o", "same.mkv"], ["-o", "same.mp4"], ["-o", "same.webm"], ["-o", "same.mov"], ["-o", "same.gif"],
                  ["-o", "same/%04d.png"], ["--sheet", "same.png"], ["-o", "same.mp4", "-o", "same.gif"]]:
        extra = [os.path.join(tmp, x) if x.startswith("same") else x for x in extra]
        check(made(extra, "--dump-raw with %s" % extra) == alone,
              "--dump-raw with %s: the bytes of --dump-raw alone" % " ".join(os.path.basename(x) for x in extra))
    seq, gif, lossless = (os.path.join(tmp, n) for n in ("same/%04d.png", "same.gif", "same.mkv"))
    for what, extra, out, read in [
            ("PNG frames", ["-o", seq], seq, lambda: raw_frames(seq, 64, 48)),
            ("the GIF at 25 fps", ["-o", gif, "--fps", "25"], gif, lambda: open(gif, "rb").read()),
            ("a lossless MKV", ["-o", lossless, "--crf", "0", "--no-audio"], lossless,
             lambda: raw_frames(lossless, 64, 48))]:
        results = []
        for beside in [[], ["-o", os.path.join(tmp, "beside.mp4")], ["--dump-raw", os.path.join(tmp, "beside.raw")]]:
            if good(join + ["-y"] + extra + beside, "%s with %s" % (what, beside)):
                results.append(read())
        check(len(results) == 3 and results[0] == results[1] == results[2],
              "%s: the same alone, beside an MP4 and beside the raw dump" % what)
    # Standard output takes Matroska.
    with open(os.path.join(tmp, "stdout.mkv"), "wb") as f:
        status = subprocess.run([tool, *join, "-o", "-"], stdout=f, stderr=subprocess.PIPE).returncode
    check(status == 0, "-o - exits 0")
    s = probe(os.path.join(tmp, "stdout.mkv"))
    check((s.get("codec_name"), s.get("nb_read_frames")) == ("h264", "90"), "-o -: H.264 in Matroska: %s" % s)


def case_transition():
    # --transition-only: the transition alone, both clips from their first frame.
    for frames, fps, size, direction in [("12", "25", "160x96", "grow"),
                                         ("9", "30000/1001", "96x64", "shrink"),
                                         ("5", "24", "128x72", "grow,shrink")]:
        out = os.path.join(tmp, "t-%s.mp4" % frames)
        if not good(["--transition-only", "--frames", frames, "--fps", fps, "--size", size,
                     "--direction", direction, "-o", out], "render " + out):
            continue
        s = probe(out)
        w, h = size.split("x")
        check((s["codec_name"], s["pix_fmt"], s["width"], s["height"]) == ("h264", "yuv420p", int(w), int(h)),
              "%s is H.264 yuv420p %s: %s" % (out, size, s))
        check(s["r_frame_rate"] == (fps if "/" in fps else fps + "/1"), "%s runs at %s: %s" % (out, fps, s))
        check(int(s["nb_read_frames"]) == int(frames) * len(direction.split(",")), "%s frame count: %s" % (out, s))
    # --duration with --fps, and an odd size padded to even for H.264.
    out = os.path.join(tmp, "odd.mp4")
    if good(["--transition-only", "--duration", "0.4", "--fps", "30", "--size", "67x45", "-o", out], "odd size"):
        s = probe(out)
        check((s["width"], s["height"], int(s["nb_read_frames"])) == (68, 46, 12),
              "0.4 s at 30 fps of 67x45 is 12 frames of 68x46: %s" % s)
    # A GIF and the contact sheet.
    gif, sheet = os.path.join(tmp, "t.gif"), os.path.join(tmp, "sheet.png")
    if good(["--transition-only", "--frames", "7", "--size", "120x80", "-o", gif, "--sheet", sheet,
             "--direction", "both"], "GIF and sheet"):
        s = probe(gif)
        check((s["codec_name"], s["width"], s["height"], int(s["nb_read_frames"])) == ("gif", 120, 80, 14),
              "the GIF has 14 frames of 120x80: %s" % s)
        s = probe(sheet)
        check(s["codec_name"] == "png" and s["width"] == 5 * 120 + 6 * 12, "contact sheet size: %s" % s)
    # End points: clip A a still image, clip B a video of another size.
    a = os.path.join(tmp, "a.png")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames", "1", a)
    b = make_clip("b.mp4", "mandelbrot", "160x90", 25, 0.4, codec="libx264")
    w, h, n = 96, 64, 6
    ref_a = raw_frames(a, w, h, "scale=%d:%d:%s" % (w, h, SCALE_FLAGS))[0]
    ref_b = raw_frames(b, w, h, "select=eq(n\\,%d),scale=%d:%d:%s" % (n - 1, w, h, SCALE_FLAGS))[0]
    for direction in ["grow", "shrink"]:
        raw = os.path.join(tmp, direction + ".raw")
        seq = os.path.join(tmp, direction + "-%03d.png")
        if not good([a, b, "--transition-only", "--frames", str(n), "--direction", direction, "--fit", "stretch",
                     "--dump-raw", raw, "-o", seq], "render " + direction):
            continue
        frames = split_raw(raw, w, h)
        check(len(frames) == n, "%s: %d raw frames" % (direction, n))
        check(frames[0] == ref_a and frames[-1] == ref_b, "%s: frame 0 is clip A, the last clip B" % direction)
        check(frames[n // 2] not in (ref_a, ref_b), "%s: a middle frame is a mix" % direction)
        names = sorted(f for f in os.listdir(tmp) if f.startswith(direction + "-"))
        check(names == ["%s-%03d.png" % (direction, i) for i in range(1, n + 1)], "%s: names %s" % (direction, names))
        check(raw_frames(seq, w, h) == frames, "%s: the PNG sequence equals the raw frames" % direction)
    # Every easing keeps the end points exact and changes the frames between.
    middles = []
    for easing in ["linear", "ease-in", "ease-out", "ease-in-out"]:
        raw = os.path.join(tmp, easing + ".raw")
        if good([a, b, "--transition-only", "--frames", str(n), "--easing", easing, "--fit", "stretch",
                 "--dump-raw", raw], "--easing " + easing):
            frames = split_raw(raw, w, h)
            check(frames[0] == ref_a and frames[-1] == ref_b, "--easing %s: end points exact" % easing)
            middles.append(frames[1])
    check(len(set(middles)) == 4, "the four easings give four different second frames")
    # A transition as long as clip B shows B's last picture last (a longer one is refused).
    raw = os.path.join(tmp, "long.raw")
    if good([a, b, "--transition-only", "--frames", "10", "--fit", "stretch", "--dump-raw", raw], "as long as B"):
        last = raw_frames(b, w, h, "select=eq(n\\,9),scale=%d:%d:%s" % (w, h, SCALE_FLAGS))[0]
        check(split_raw(raw, w, h)[-1] == last, "a 10-frame clip B ends a 10-frame transition with its last picture")
    # Frames large enough to be cut between threads come out the same with
    # one thread and with seven: the plug-in's frames, and the conversions to
    # and from them for a YUV output (coded losslessly).
    dumps, yuvs = [], []
    for threads in ["1", "7"]:
        raw = os.path.join(tmp, "threads-%s.raw" % threads)
        lossless = os.path.join(tmp, "threads-%s.mkv" % threads)
        if good(["--transition-only", "--frames", "6", "--size", "480x322", "--direction", "both",
                 "--threads", threads, "--dump-raw", raw, "-o", lossless, "--crf", "0"], "--threads " + threads):
            dumps.append(open(raw, "rb").read())
            yuvs.append(subprocess.run(["ffmpeg", "-v", "error", "-i", lossless, "-f", "rawvideo", "-"],
                                       capture_output=True).stdout)
    check(len(dumps) == 2 and len(dumps[0]) == 12 * 480 * 322 * 3 and dumps[0] == dumps[1],
          "--threads 1 and --threads 7 give the same frames")
    check(len(yuvs) == 2 and len(yuvs[0]) == 12 * 480 * 322 * 3 // 2 and yuvs[0] == yuvs[1],
          "--threads 1 and --threads 7 give the same YUV pictures")


def concatenated_ts(name, parts):
    """MPEG-TS files joined byte for byte, as cat does, each part's timestamps after the last's:
    (source, size, sample rate, channels) for each part of 2 s."""
    paths = []
    for k, (source, size, rate, channels) in enumerate(parts):
        part = os.path.join(tmp, "%s-%d.ts" % (name, k))
        ffmpeg("-f", "lavfi", "-i", "%s=size=%s:rate=25" % (source, size), "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=%d" % rate, "-t", "2", "-ac", str(channels), "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-output_ts_offset", str(2 * k), part)
        paths.append(part)
    path = os.path.join(tmp, name)
    with open(path, "wb") as out:
        for part in paths:
            out.write(open(part, "rb").read())
    return path


def case_clips():
    """Clips as people have them, each joined: the picture lasts what the README's formula gives
    from what the clips decode to (ffprobe's frames), the sound as long as the picture."""
    base = make_clip("base.mp4", "testsrc2", "160x120", 25, 2, tone=440, codec="libx264")
    other = make_clip("other.mp4", "mandelbrot", "160x120", 25, 2, tone=3000, codec="libx264")
    mkv = os.path.join(tmp, "aac.mkv")  # starts at 0.023 s; its duration tag is an end time
    ffmpeg("-i", base, "-c", "copy", mkv)
    far = os.path.join(tmp, "far.mkv")
    ffmpeg("-i", other, "-c", "copy", "-output_ts_offset", "36000", far)
    edit = os.path.join(tmp, "edit.mp4")  # an edit list hides the pictures before 0.7 s
    ffmpeg("-ss", "0.7", "-i", base, "-c", "copy", edit)
    whole = make_clip("whole.mp4", "testsrc2", "160x120", 25, 4, tone=440, codec="libx264",
                      extra=("-movflags", "+faststart"))
    half = os.path.join(tmp, "half.mp4")
    data = open(whole, "rb").read()
    open(half, "wb").write(data[:len(data) // 2])
    change = concatenated_ts("sound-change.ts", [("testsrc2", "160x120", 48000, 2),
                                                 ("testsrc2", "160x120", 44100, 6)])
    layout = concatenated_ts("layout-change.ts", [("testsrc2", "160x120", 48000, 2),
                                                  ("testsrc2", "160x120", 48000, 6)])
    resize = concatenated_ts("resize.ts", [("testsrc2", "160x120", 48000, 2), ("testsrc2", "96x128", 48000, 2)])
    vfr = make_clip("vfr.mp4", "testsrc2", "160x120", 30, 3, tone=440, codec="libx264",
                    extra=("-vf", "select='lt(mod(n\\,5)\\,3)'", "-fps_mode", "vfr"))
    r = probe(vfr, count=False)
    check(r["r_frame_rate"] == "30/1" and abs(decoded_seconds(vfr) - 2.9) < 0.1,
          "the variable-rate clip: r 30, 54 frames over 2.9 s: %s" % r)
    # (what, clip A, clip B, output rate, whether it is named as cut short)
    for what, a, b, fps, cut in [
            ("Matroska with AAC as A", mkv, other, 25, False),
            ("timestamps from 10 hours as B", base, far, 25, False),
            ("an edit list as A", edit, other, 25, False),
            ("a truncated file as B", base, half, 25, True),
            ("sound that turns 5.1 at 44.1 kHz as A", change, other, 25, False),
            ("sound that turns 5.1 at the same 48 kHz as A", layout, other, 25, False),
            ("a picture that changes size as A", resize, other, 25, False),
            ("variable rate as A", vfr, other, 30, False)]:
        out = os.path.join(tmp, "out-%s.mp4" % os.path.basename(a if b == other else b))
        result = run([tool, a, b, "--duration", "0.4", "-o", out])
        lines = result.stderr.splitlines()
        named = len(lines) == 1 and os.path.basename(b) in lines[0] and "cut short" in lines[0]
        if not check(result.returncode == 0 and (named if cut else not lines),
                     "%s: exit %d %r" % (what, result.returncode, result.stderr)):
            continue
        check(probe(out, count=False)["r_frame_rate"] == "%d/1" % fps, "%s: %d fps" % (what, fps))
        check_lengths(what, out, a, b, fps, int(0.4 * fps))
        if a in (change, layout):
            check(level(out, 0.2, 1.8, 440) > -40 and level(out, 2.2, 3.4, 440) > -40,
                  "%s: its tone in both halves" % what)
        if a == resize:  # 96x128 from 2 s on, padded into 160x120
            frame = raw_frames(out, 160, 120)[75]
            check(max(frame[(60 * 160 + 4) * 3:(60 * 160 + 4) * 3 + 3]) < 24 and
                  max(frame[(60 * 160 + 80) * 3:(60 * 160 + 80) * 3 + 3]) > 40,
                  "%s: the smaller picture is padded at the sides" % what)

    # The sample aspect ratio: 720x576 at 64:45 is 16:9. As clip A the output
    # is that shape (1024x576); as clip B it fills a 16:9 frame and lies
    # between bars at top and bottom in a 4:3 one (--fit works on the shape).
    pal = make_clip("pal.mp4", "mandelbrot", "720x576", 25, 1, codec="libx264",
                    extra=("-vf", "lutrgb=r=255:g=255:b=255,setsar=64/45"))
    out = os.path.join(tmp, "pal-a.mp4")
    if good([pal, base, "--duration", "0.4", "-o", out], "SAR 64:45 as A"):
        s = probe(out, count=False)
        check((s["width"], s["height"]) == (1024, 576), "SAR 64:45 as A: 1024x576: %s" % s)
    wide = make_clip("wide.mp4", "testsrc2", "160x90", 25, 1, codec="libx264")
    for a, h, rows in [(wide, 90, []), (base, 120, list(range(15)) + list(range(105, 120)))]:
        raw = os.path.join(tmp, "pal-b-%d.raw" % h)
        if not good([a, pal, "--duration", "0.4", "--dump-raw", raw], "SAR 64:45 as B in 160x%d" % h):
            continue
        last = split_raw(raw, 160, h)[-1]
        black = lambda x, y: max(last[(y * 160 + x) * 3:(y * 160 + x) * 3 + 3]) < 24
        dark_rows = [y for y in range(h) if all(black(x, y) for x in range(160))]
        dark_cols = [x for x in range(160) if all(black(x, y) for y in range(h))]
        check(dark_rows == rows and dark_cols == [], "SAR 64:45 as B in 160x%d: black rows %s, columns %s" % (
            h, dark_rows, dark_cols))

    # Files that are no video clip (a still image is one: the slideshow case):
    # refused before any work with one line that says what the file is, in
    # either place.
    wav = os.path.join(tmp, "tone.wav")
    ffmpeg("-f", "lavfi", "-i", "sine=duration=1", wav)
    still = os.path.join(tmp, "cover.png")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", still)
    cover = os.path.join(tmp, "song.mp3")
    ffmpeg("-f", "lavfi", "-i", "sine=duration=1", "-i", still, "-map", "0", "-map", "1", "-c:a", "libmp3lame",
           "-c:v", "png", "-disposition:v", "attached_pic", cover)
    bare = os.path.join(tmp, "bare.h264")
    ffmpeg("-i", base, "-an", "-c:v", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", bare)
    out = os.path.join(tmp, "refused.mp4")
    for clip, says in [(wav, "sound only"), (cover, "cover picture"), (bare, "without timestamps")]:
        for args in ([clip, base], [base, clip]):
            result = run([tool, *args, "-o", out])
            lines = result.stderr.splitlines()
            check(result.returncode == 2 and len(lines) == 1 and clip in lines[0] and says in lines[0],
                  "%s: exit 2 and one line saying %r: %d %r" % (" ".join(map(os.path.basename, args)), says,
                                                             result.returncode, result.stderr))
            check(not os.path.exists(out), "%s: nothing written" % os.path.basename(clip))


def listing():
    return sorted(os.listdir(tmp))


def case_errors():
    junk = os.path.join(tmp, "junk.mp4")
    open(junk, "wb").write(bytes(range(256)) * 64)
    audio = os.path.join(tmp, "tone.wav")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", audio)
    a = make_clip("a.mkv", "testsrc2", "64x48", 25, 2)
    b = make_clip("b.mkv", "testsrc2", "64x48", 25, 1.5)
    keep = os.path.join(tmp, "keep.mp4")
    open(keep, "wb").write(b"an older file the failed run must not touch")
    out = os.path.join(tmp, "out.mp4")
    missing = os.path.join(tmp, "missing.mov")
    nodir = os.path.join(tmp, "no-such-dir", "out.mp4")
    # --engine krm without what it needs: a folder with an empty .krm, and one
    # with its KRM32.dll and krm-host.exe too, run without Wine on the PATH.
    for d, names in [("nodll", ["Quorvandine.krm", "krm-host.exe"]),
                     ("nowine", ["Quorvandine.krm", "krm-host.exe", "KRM32.dll"])]:
        os.mkdir(os.path.join(tmp, d))
        for n in names:
            open(os.path.join(tmp, d, n), "wb").close()
    ab = [a, b]
    # (arguments, text the one line must contain, output that must not appear)
    cases = [
        ([missing, b, "-o", out], missing, out),
        ([junk, b, "-o", out], junk, out),
        ([a, audio, "-o", out], audio, out),
        (ab + ["-o", tmp], tmp, None),
        # -y: outputs are planned (an existing one refused) before any clip is opened.
        ([a, junk, "-y", "-o", keep], junk, None),
        ([a], a, None),
        (["--no-such-option", "-o", out], "--no-such-option", out),
        ([], "--output", None),
        (ab + ["-o", ""], "--output", None),
        (ab + ["-o", os.path.join(tmp, "out.avi")], "out.avi", os.path.join(tmp, "out.avi")),
        (ab + ["-o", os.path.join(tmp, "frame.png")], "frame.png", os.path.join(tmp, "frame.png")),
        (ab + ["-o", os.path.join(tmp, "f%d-%d.png")], "f%d-%d.png", None),
        (ab + ["-o", os.path.join(tmp, "f%5s.png")], "f%5s.png", None),
        (ab + ["--sheet", os.path.join(tmp, "sheet.jpg")], "sheet.jpg", os.path.join(tmp, "sheet.jpg")),
        (ab + ["-y", "-n", "-o", out], "-y", out),
        # Timing against the clips: A 2 s, B 1.5 s.
        (ab + ["--offset", "1.5", "-o", out], "--offset", out),
        (ab + ["--offset", "9", "-o", out], "--offset", out),
        (ab + ["--offset", "-1", "-o", out], "--offset", out),
        (ab + ["--offset", "soon", "-o", out], "--offset", out),
        (ab + ["--offset", "", "-o", out], "--offset", out),
        (ab + ["--duration", "1.6", "-o", out], "--duration", out),
        (ab + ["--offset", "0", "--duration", "2.5", "-o", out], "--duration", out),
        (ab + ["--duration", "0", "-o", out], "--duration", out),
        (ab + ["--duration", "0.01", "-o", out], "--duration", out),
        (ab + ["--duration", "", "-o", out], "--duration", out),
        (ab + ["--frames", "1", "-o", out], "--frames", out),
        (ab + ["--frames", "ten", "-o", out], "--frames", out),
        (ab + ["--frames", "3", "--duration", "1", "-o", out], "--duration", out),
        (ab + ["--transition-only", "--offset", "1", "-o", out], "--offset", out),
        (ab + ["--fps", "0", "-o", out], "--fps", out),
        (ab + ["--fps", "-25", "-o", out], "--fps", out),
        (ab + ["--fps", "fast", "-o", out], "--fps", out),
        (ab + ["--fps", "5000", "-o", out], "--fps", out),
        (ab + ["--fps", "", "-o", out], "--fps", out),
        (ab + ["--size", "640", "-o", out], "--size", out),
        (ab + ["--size", "0x10", "-o", out], "--size", out),
        (ab + ["--size", "30000x10", "-o", out], "--size", out),
        (ab + ["--size", "20000x2000", "-o", os.path.join(tmp, "big.webm")], "--size", None),
        (ab + ["--size", "", "-o", out], "--size", out),
        (ab + ["--region", "10,10,60,10", "-o", out], "--region", out),
        (ab + ["--region", "1,2,3", "-o", out], "--region", out),
        (ab + ["--direction", "sideways", "-o", out], "--direction", out),
        (ab + ["--direction", "grow,shrink", "-o", out], "--direction", out),
        (ab + ["--easing", "bounce", "-o", out], "--easing", out),
        (ab + ["--border", "-3", "-o", out], "--border", out),
        (ab + ["--border", "0", "-o", out], "--border", out),
        (ab + ["--border", "255", "-o", out], "--border", out),
        (ab + ["--border", "", "-o", out], "--border", out),
        (ab + ["--color", "GG0000", "-o", out], "--color", out),
        (ab + ["--color", "#12345", "-o", out], "--color", out),
        (ab + ["--color", "0x1234567", "-o", out], "--color", out),
        (ab + ["--color", "", "-o", out], "--color", out),
        (ab + ["--style", "glow", "-o", out], "--style", out),
        (ab + ["--fit", "zoom", "-o", out], "--fit", out),
        (ab + ["--codec", "av1", "-o", out], "--codec", out),
        (ab + ["--crf", "52", "-o", out], "--crf", out),
        (ab + ["--crf", "high", "-o", out], "--crf", out),
        (ab + ["--preset", "warp", "-o", out], "--preset", out),
        (ab + ["--engine", "gpu", "-o", out], "--engine", out),
        (ab + ["--threads", "0", "-o", out], "--threads", out),
        (ab + ["--threads", "65", "-o", out], "--threads", out),
        (ab + ["--engine", "krm", "--krm", os.path.join(tmp, "none.krm"), "-o", out], "none.krm", out),
        (ab + ["--engine", "krm", "--krm", os.path.join(tmp, "nodll", "Quorvandine.krm"), "-o", out], "KRM32.dll",
         out),
        (ab + ["--engine", "krm", "--krm", os.path.join(tmp, "nowine", "Quorvandine.krm"), "-o", out], "wine", out),
    ]
    before = listing()
    env = dict(os.environ, PATH="/nonexistent")  # no wine, nor anything else the tool might run
    for args, needle, output in cases:
        result = subprocess.run([tool, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        what = " ".join(os.path.basename(x) if x.startswith(tmp) else x for x in args)
        refused(result, what, needle)
        if output:
            check(not os.path.exists(output), "[%s] no %s" % (what, output))
        check(listing() == before, "[%s] nothing left behind: %s" % (what, set(listing()) ^ set(before)))
        check(result.stdout == "", "[%s] nothing on standard output" % what)
    check(open(keep, "rb").read() == b"an older file the failed run must not touch", "keep.mp4 unchanged")
    # A later output that cannot be written removes the earlier ones' files too.
    result = run([tool, *ab, "-o", out, "-o", nodir, "--sheet", os.path.join(tmp, "s.png")])
    check(result.returncode != 0 and len(result.stderr.splitlines()) == 1 and listing() == before,
          "a failing second output leaves nothing: %d %r" % (result.returncode, result.stderr))
    # The colour's three spellings are taken, and a good run leaves exactly its outputs.
    for color in ["FF8000", "#ff8000", "0xFF8000"]:
        raw = os.path.join(tmp, "c.raw")
        good(ab + ["--color", color, "--dump-raw", raw, "-y"], "--color " + color)
    check(sorted(set(listing()) - set(before)) == ["c.raw"], "a good run leaves its output only")


def case_failures():
    # A folder where frame 3 must go: refused before any frame is written.
    seq = os.path.join(tmp, "seq")
    os.makedirs(os.path.join(seq, "0003.png", "x"))
    result = run([tool, "--transition-only", "--frames", "5", "--size", "32x24", "-y", "-o",
                  os.path.join(seq, "%04d.png")])
    lines = result.stderr.splitlines()
    check(result.returncode != 0 and len(lines) == 1 and "0003.png" in lines[0],
          "a folder where frame 3 goes: one line naming it: %d %r" % (result.returncode, result.stderr))
    check(sorted(os.listdir(seq)) == ["0003.png"], "no frame of the failed sequence is left: %s" % os.listdir(seq))
    # Writes that fail after some bytes are out (a file size limit, as a full
    # disk would): exit 1 with the real error, no temporary left, and the file
    # -y was to replace still whole.
    old = os.path.join(tmp, "old.mkv")
    for args in [["-o", old, "--crf", "0"], ["--dump-raw", old]]:
        open(old, "wb").write(b"the previous output")
        result = subprocess.run([tool, "--transition-only", "--frames", "30", "--size", "320x240", "-y", *args],
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (200000, 200000)),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        lines = result.stderr.splitlines()
        check(result.returncode == 1 and len(lines) == 1 and os.strerror(27) in lines[0],
              "%s over the size limit: exit 1, %r: %d %r" % (args, os.strerror(27), result.returncode, result.stderr))
        check(sorted(os.listdir(tmp)) == ["old.mkv", "seq"], "%s: nothing left behind: %s" % (args, os.listdir(tmp)))
        check(open(old, "rb").read() == b"the previous output", "%s: the old output is untouched" % args)
    # A full disk reports itself as one.
    if os.path.exists("/dev/full"):
        result = run([tool, "--transition-only", "--frames", "40", "--size", "320x240", "-y", "-o", "/dev/full"])
        lines = result.stderr.splitlines()
        check(result.returncode == 1 and len(lines) == 1 and os.strerror(28) in lines[0],
              "a full disk: exit 1, %r: %d %r" % (os.strerror(28), result.returncode, result.stderr))


{"join": case_join, "clips": case_clips, "picture": case_picture, "outputs": case_outputs, "transition": case_transition,
 "errors": case_errors, "failures": case_failures}[case]()
finish()
