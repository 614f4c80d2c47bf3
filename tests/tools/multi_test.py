"""quorvandine with a transition at every cut: TOOL CASE, CASE one of

three      three generated clips of other sizes, rates and tones: the output's length, every
           cut's transition frames against --transition-only on that pair, each clip's middle
           frame against the clip after the same conversion, each tone alone in its clip's
           stretch and mixed at its cuts; the contact sheet's row per cut; a GIF of the same
           join; the progress bar's clip k of N
five       five moving clips from a list file, one a photo (silent), at 10 fps with alternate
           directions and a transition length per cut: the same checks, with the sound's
           windows hugging both ends of every cut (a frame is 100 ms)
slideshow  photos of two shapes (PNG, JPEG, WebP) with --fit pad and crop: each photo's stretch
           is the photo after the same conversion; 25 fps, the first photo's size, no sound; one
           picture with sound among them lasts as long as its sound, which is heard
orientation  a JPEG with each EXIF orientation 1-8, first (it gives the size) and later
           (--fit pad and crop): upright as ffmpeg's own decode shows it
lists      --clips FILE: paths relative to the list's folder, absolute ones, comments (after a
           tab too), blank lines, CRLF, a # inside a name, a byte-order mark; standard input
           (-, /dev/stdin, /proc/self/fd/0) with names from the working folder
errors     one table of refusals before any work: exit 2, one line naming the clip (by its
           line in a list) or the option, nothing written, every clip as it was
safety     outputs that are one of five clips (by name, link, through the list, as standard
           output), the clips in any order among the options: refused, every clip as it was

The join is modelled here as chained xfade places it (each transition starts its length
before the end of the clip before it), from what ffprobe decodes of the clips; pictures are
compared with what FFmpeg's own filters make of the clips, sound with band-passed levels."""
import os
import shutil
import struct
import subprocess
import sys

import tooltest
from tooltest import (check, check_crossfade, conform, decoded_seconds, ffmpeg, finish, frames_at, has_stream, level,
                      listing, probe, raw_frames, rms_printout, split_raw, under_terminal, workdir)

tool = os.path.abspath(sys.argv[1])
case = sys.argv[2]
tmp = workdir("multi-" + case)


class Clip:
    """A generated clip (or photo) and what the test knows of it."""

    def __init__(self, path, size, tone=None, photo=False):
        self.path, self.size, self.tone, self.photo = path, size, tone, photo
        self.name = os.path.basename(path)


def clip(name, source, size, rate, seconds, tone=None, sample_rate=44100, channels=1):
    w, h = (int(v) for v in size.split("x"))
    path = tooltest.make_clip(os.path.join(tmp, name), source, size, rate, seconds, tone=tone,
                              sample_rate=sample_rate, channels=channels)
    return Clip(path, (w, h), tone)


def photo(name, source, size, extra=()):
    path = os.path.join(tmp, name)
    ffmpeg("-f", "lavfi", "-i", "%s=size=%s" % (source, size), "-frames:v", "1", *extra, path)
    w, h = (int(v) for v in size.split("x"))
    return Clip(path, (w, h), photo=True)


class Join:
    """Where chained xfade puts every clip: clip k lasts L[k] frames at the output rate (a photo
    --still seconds), cut k has n[k] frames, and clip k + 1 starts n[k] frames before clip k ends."""

    def __init__(self, clips, fps, ns, still=3.0):
        self.clips, self.fps, self.ns = clips, fps, ns
        self.lengths = [frames_at(still if c.photo else decoded_seconds(c.path), fps) for c in clips]
        self.starts = [0]
        for k in range(len(clips) - 1):
            self.starts.append(self.starts[k] + self.lengths[k] - ns[k])
        self.total = self.starts[-1] + self.lengths[-1]

    def into(self, k):
        return self.ns[k - 1] if k > 0 else 0

    def out_of(self, k):
        return self.ns[k] if k < len(self.ns) else 0

    def alone(self, k):
        """Output frames where clip k plays alone."""
        return range(self.starts[k] + self.into(k), self.starts[k] + self.lengths[k] - self.out_of(k))

    def full_window(self, k):
        """Seconds inside clip k's stretch alone where its tone is at its full level."""
        alone = self.alone(k)
        return alone[0] / self.fps + 0.1, alone[-1] / self.fps - 0.05


def good(args, what, cwd=None, given=None):
    return tooltest.good(tool, args, what, cwd, given)


def converted(c, w, h, fps, fit="pad"):
    """The clip's frames as FFmpeg converts them for the output."""
    return raw_frames(c.path, w, h, conform(w, h, None if c.photo else fps, c.size, fit=fit))


def from_frame(c, start, fps, name):
    """Clip c from its output frame `start` on (the same pictures, losslessly): the outgoing side
    of --transition-only for a cut. A photo is the same photo."""
    if c.photo:
        return c.path
    path = os.path.join(tmp, name)
    ffmpeg("-i", c.path, "-an", "-vf", "fps=%s,trim=start_frame=%d,setpts=PTS-STARTPTS" % (fps, start),
           "-c:v", "ffv1", path)
    return path


def check_pictures(what, join, frames, w, h, directions, fit="pad"):
    """The raw frames of a join: as many as the model says; each clip's middle frame is the clip
    as FFmpeg converts it; each cut's frames are --transition-only's on that pair."""
    fps = join.fps
    check(len(frames) == join.total, "%s: %d frames, the model says %d" % (what, len(frames), join.total))
    frames = frames + [b""] * max(0, join.total - len(frames))  # what is missing compares unequal
    for k, c in enumerate(join.clips):
        alone = join.alone(k)
        middle = alone[len(alone) // 2]
        ref = converted(c, w, h, fps, fit)
        local = 0 if c.photo else middle - join.starts[k]
        check(frames[middle] == ref[local], "%s: output frame %d is %s's frame %d as FFmpeg converts it" % (
            what, middle, c.name, local))
    for k, n in enumerate(join.ns):
        a, b = join.clips[k], join.clips[k + 1]
        outgoing = from_frame(a, join.lengths[k] - n, fps, "%s-cut%d.mkv" % (what, k))
        only = os.path.join(tmp, "%s-cut%d.raw" % (what, k))
        if not good([outgoing, b.path, "--transition-only", "--frames", str(n), "--direction", directions[k],
                     "--fps", str(fps), "--size", "%dx%d" % (w, h), "--fit", fit, "--dump-raw", only, "-y"],
                    "%s: --transition-only for cut %d" % (what, k + 1)):
            continue
        at = join.starts[k + 1]
        expected = split_raw(only, w, h)
        wrong = [t for t in range(n) if frames[at + t] != expected[t]]
        check(not wrong, "%s: cut %d (%s > %s, %s) from output frame %d: frames %s of %d unlike --transition-only's"
              % (what, k + 1, a.name, b.name, directions[k], at, wrong, n))


def check_sound(what, join, out):
    """Each tone alone in its clip's stretch (every other silent), both tones at the middle of a
    cut, and each crossfade hugging its cut: the incoming tone silent just before the cut and
    rising just inside it, the outgoing one falling just inside its end and silent after. Returns
    each tone's full level, in its clip's stretch (every clip has a tone of its own)."""
    fps = join.fps
    tones = [c.tone for c in join.clips]
    full = {}
    for k, c in enumerate(join.clips):
        start, end = join.full_window(k)
        for other in filter(None, tones):
            value = level(out, start, end, other)
            if other == c.tone:
                full[other] = value
            check(value > -40 if other == c.tone else value < -55,
                  "%s: %s's stretch (%.2f-%.2f s): the %d Hz tone %s: %.1f dB" % (
                      what, c.name, start, end, other, "heard" if other == c.tone else "silent", value))
    for k, n in enumerate(join.ns):
        a, b = tones[k], tones[k + 1]
        t0 = join.starts[k + 1] / fps
        t1 = t0 + n / fps
        middle = (t0 + t1) / 2
        for tone in filter(None, (a, b)):
            value = level(out, middle - 0.05, middle + 0.05, tone)
            check(value > -40, "%s: cut %d's middle (%.2f s): the %d Hz tone mixed in: %.1f dB" % (
                what, k + 1, middle, tone, value))
        check_crossfade("%s: cut %d" % (what, k + 1), out, t0, t1, b, a, full)
    return full


def reference_sound(what, join):
    """The same sound by FFmpeg's own filters: each clip's resampled, padded and cut to its frames
    (silence for one without), chained through acrossfade=c1=tri:c2=tri at every cut, as AAC."""
    inputs, chains, samples = [], [], lambda frames: (frames * 48000 + join.fps // 2) // join.fps
    for k, c in enumerate(join.clips):
        length = samples(join.lengths[k])
        if c.tone:
            inputs += ["-i", c.path]
            source = "[%d:a]aresample=48000" % (len(inputs) // 2 - 1)
        else:
            source = "anullsrc=r=48000:cl=stereo"
        chains.append("%s,aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,apad,"
                      "atrim=end_sample=%d[s%d]" % (source, length, k))
    last = "s0"
    for k, n in enumerate(join.ns):
        chains.append("[%s][s%d]acrossfade=ns=%d:c1=tri:c2=tri[x%d]" % (last, k + 1, samples(n), k + 1))
        last = "x%d" % (k + 1)
    path = os.path.join(tmp, what + "-reference.m4a")
    ffmpeg(*inputs, "-filter_complex", ";".join(chains), "-map", "[%s]" % last, "-c:a", "aac", "-b:a", "192k", path)
    return path


def half_way(path, freq, start, end, full):
    """When the tone's amplitude passes half its full level between start and end seconds: from its
    RMS level in 5 ms steps (240 samples at 48 kHz), band-passed as level() does, interpolated."""
    points, when = [], None
    for line in rms_printout(path, start, end, freq, step=240):
        if "pts_time:" in line:
            when = float(line.split("pts_time:")[1].split()[0]) + 0.0025
        elif "RMS_level=" in line and when is not None:
            value = line.split("=", 1)[1]
            points.append((when, 10 ** ((float(value) - full) / 20) if value not in ("-inf", "nan") else 0.0))
    for (t0, a0), (t1, a1) in zip(points, points[1:]):
        if (a0 - 0.5) * (a1 - 0.5) <= 0 and a0 != a1:
            return t0 + (0.5 - a0) * (t1 - t0) / (a1 - a0)
    return float("nan")


def check_fades(what, join, out, full):
    """Every crossfade where FFmpeg's chained acrossfade puts it: each tone passes half its level
    within a quarter of a frame of where it does in FFmpeg's sound of the same clips. full: each
    tone's full level in out, as check_sound measured it; the reference's is measured the same way."""
    reference = reference_sound(what, join)
    fps = join.fps
    reference_full = {}
    for k, c in enumerate(join.clips):
        if c.tone:
            reference_full[c.tone] = level(reference, *join.full_window(k), c.tone)
    for k, n in enumerate(join.ns):
        t0 = join.starts[k + 1] / fps
        for c in (join.clips[k], join.clips[k + 1]):
            if not c.tone:
                continue
            times = [half_way(path, c.tone, t0 - 0.1, t0 + n / fps + 0.1, levels[c.tone])
                     for path, levels in ((out, full), (reference, reference_full))]
            check(abs(times[0] - times[1]) <= 0.25 / fps,
                  "%s: cut %d, %s's tone at half its level at %.3f s, in FFmpeg's chained acrossfade at %.3f s"
                  % (what, k + 1, c.name, times[0], times[1]))


def check_file(what, join, out, w, h):
    s = probe(out)
    check((s.get("width"), s.get("height"), s.get("r_frame_rate")) == (w, h, "%d/1" % join.fps),
          "%s: %dx%d at %d fps: %s" % (what, w, h, join.fps, s))
    check(int(s.get("nb_read_frames", -1)) == join.total, "%s: %s frames, the model says %d" % (
        what, s.get("nb_read_frames"), join.total))
    if has_stream(out, "a"):
        audio = tooltest.stream_seconds(out, "a:0")
        check(abs(audio - join.total / join.fps) <= 1.0 / join.fps,
              "%s: the sound lasts %.3f s, the picture %.3f s" % (what, audio, join.total / join.fps))


def find_block(image, width, block, w, h):
    """Where a w x h BGR picture lies in a BGR image `width` pixels wide, as (x, y), or None."""
    first = block[:w * 3]
    stride = width * 3
    for y in range(len(image) // stride - h + 1):
        line = image[y * stride:(y + 1) * stride]
        x = line.find(first)
        while x >= 0:
            if x % 3 == 0 and all(image[(y + r) * stride + x:(y + r) * stride + x + w * 3] == block[r * w * 3:(r + 1) * w * 3]
                                  for r in range(h)):
                return x // 3, y
            x = line.find(first, x + 1)
    return None


def check_sheet(what, join, frames, sheet, w, h):
    """One row per cut, in order: its first frame (progress 0) and its last (progress 1) side by side."""
    s = probe(sheet, count=False)
    image = raw_frames(sheet, s["width"], s["height"])[0]
    rows = []
    for k, n in enumerate(join.ns):
        at = join.starts[k + 1]
        first, last = find_block(image, s["width"], frames[at], w, h), find_block(image, s["width"], frames[at + n - 1], w, h)
        if check(first is not None and last is not None and first[1] == last[1] and first[0] < last[0],
                 "%s: the sheet shows cut %d's first and last frames in one row: %s %s" % (what, k + 1, first, last)):
            rows.append(first[1])
    check(len(rows) == len(join.ns) and rows == sorted(set(rows)), "%s: a row per cut, in order: %s" % (what, rows))


def case_three():
    clips = [clip("c0.mkv", "testsrc2", "160x120", 25, 2, tone=440),
             clip("c1.mkv", "mandelbrot", "96x128", 30, 2.4, tone=1500, sample_rate=48000, channels=2),
             clip("c2.mkv", "testsrc", "200x100", 24, 2, tone=5000, sample_rate=22050)]
    w, h, fps = 160, 120, 25
    join = Join(clips, fps, [15, 20])
    paths = [c.path for c in clips]
    timing = ["--duration", "0.6,0.8", "--direction", "grow,shrink"]
    raw, sheet = os.path.join(tmp, "three.raw"), os.path.join(tmp, "sheet.png")
    if good(paths + timing + ["--dump-raw", raw, "--sheet", sheet], "three clips into raw frames"):
        frames = split_raw(raw, w, h)
        check_pictures("three", join, frames, w, h, ["grow", "shrink"])
        check_sheet("three", join, frames, sheet, w, h)
    out, gif = os.path.join(tmp, "three.mp4"), os.path.join(tmp, "three.gif")
    status, text = under_terminal([tool, *paths, *timing, "-o", out, "-o", gif])
    if check(status == 0, "three clips into MP4 and GIF: exit %d %r" % (status, text[-300:])):
        check_file("three", join, out, w, h)
        full = check_sound("three", join, out)
        check_fades("three", join, out, full)
        check(int(probe(gif).get("nb_read_frames", -1)) == join.total, "three: the GIF has every frame")
        stages = [text.find("clip %d of 3" % k) for k in (1, 2, 3)]
        check(-1 not in stages and stages == sorted(stages) and "pass 1 of 2" in text,
              "three: the bar names clip 1, 2 and 3 of 3 in turn, and the GIF's passes: %r" % text[-400:])


def case_five():
    media = os.path.join(tmp, "media")
    os.mkdir(media)
    clips = [clip("media/c0.mkv", "testsrc2", "64x48", 10, 3, tone=300),
             clip("media/c1.mkv", "mandelbrot", "80x48", 25, 2, tone=800),
             photo("media/c2.png", "smptebars", "48x64"),
             clip("media/c3.mkv", "testsrc", "64x48", 15, 2.2, tone=2000, sample_rate=48000, channels=2),
             clip("media/c4.mkv", "testsrc2", "100x60", 24, 2, tone=5000)]
    listed = os.path.join(media, "cuts.txt")
    with open(listed, "w") as f:
        f.write("# five clips, the third a photo\n" + "".join(c.name + "\n" for c in clips))
    w, h, fps = 64, 48, 10
    ns = [5, 6, 4, 5]
    join = Join(clips, fps, ns, still=2.5)
    directions = ["grow", "shrink", "grow", "shrink"]
    timing = ["--clips", listed, "--duration", "0.5,0.6,0.4,0.5", "--direction", "alternate", "--still", "2.5"]
    raw = os.path.join(tmp, "five.raw")
    if good(timing + ["--dump-raw", raw], "five clips into raw frames"):
        check_pictures("five", join, split_raw(raw, w, h), w, h, directions)
    out = os.path.join(tmp, "five.mp4")
    if good(timing + ["-o", out], "five clips into MP4"):
        check_file("five", join, out, w, h)
        full = check_sound("five", join, out)
        check_fades("five", join, out, full)


def case_slideshow():
    photos = [photo("p0.png", "testsrc2", "160x90"), photo("p1.jpg", "mandelbrot", "90x160"),
              photo("p2.webp", "smptebars", "160x90", extra=("-pix_fmt", "yuv420p")),
              photo("p3.png", "rgbtestsrc", "90x160")]
    w, h, fps = 160, 90, 25
    join = Join(photos, fps, [10, 10, 10], still=1.0)
    paths = [p.path for p in photos]
    for fit in ["pad", "crop"]:
        show = ["--still", "1", "--duration", "0.4", "--fit", fit]
        raw = os.path.join(tmp, "show-%s.raw" % fit)
        if good(paths + show + ["--dump-raw", raw], "slideshow --fit " + fit):
            frames = split_raw(raw, w, h)
            check(len(frames) == join.total, "--fit %s: %d frames, the model says %d" % (fit, len(frames), join.total))
            for k, p in enumerate(photos):
                ref = converted(p, w, h, fps, fit)[0]
                wrong = [i for i in join.alone(k) if i >= len(frames) or frames[i] != ref]
                check(not wrong, "--fit %s: %s's stretch is the photo as FFmpeg fits it (not frames %s)" % (
                    fit, p.name, wrong[:5]))
            for k in range(3):
                middle = join.starts[k + 1] + 5
                check(middle < len(frames) and frames[middle] not in (frames[middle - 5], frames[middle + 5]),
                      "--fit %s: cut %d's middle is a mix" % (fit, k + 1))
    out = os.path.join(tmp, "show.mp4")
    if good(paths + ["--still", "1", "--duration", "0.4", "-o", out], "slideshow into MP4"):
        check_file("slideshow", join, out, w, h)
        check(not has_stream(out, "a"), "slideshow: photos have no sound")
    # One picture with 2 s of sound (a title card over a song) is no photo: among photos of
    # --still 1 it lasts as long as its sound, and its sound is heard.
    card = os.path.join(tmp, "card.mp4")
    ffmpeg("-i", photos[2].path, "-f", "lavfi", "-i", "sine=frequency=880:duration=2", "-c:v", "libx264", "-pix_fmt",
           "yuv420p", "-c:a", "aac", card)
    titled = [photos[0], Clip(card, (160, 90), tone=880, photo=True), photos[1]]
    starts = [0, 25 - 10, 25 - 10 + 50 - 10]  # 1 s, 2 s and 1 s at 25 fps, cuts of 10 frames
    out, raw = os.path.join(tmp, "card-join.mp4"), os.path.join(tmp, "card-join.raw")
    if good([photos[0].path, card, photos[1].path, "--still", "1", "--duration", "0.4", "-o", out, "--dump-raw", raw],
            "a one-picture clip with sound among photos"):
        frames = split_raw(raw, w, h)
        check(len(frames) == starts[2] + 25, "the card lasts its 2 s of sound: %d frames, expected %d" % (
            len(frames), starts[2] + 25))
        ref = converted(titled[1], w, h, fps)[0]
        check(all(frames[i] == ref for i in range(starts[1] + 10, starts[2])), "the card's stretch is its picture")
        check(has_stream(out, "a") and level(out, 1.0, 2.0, 880) > -30,
              "the card's 880 Hz tone is heard in its stretch: %.1f dB" % level(out, 1.0, 2.0, 880))


def with_orientation(jpeg, orientation, path):
    """The JPEG with an EXIF Orientation tag (1-8), as a camera writes one: an APP1 segment
    after the start of image holding a TIFF header and one entry, 0x0112 SHORT."""
    tiff = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + b"\0" * 4
    app1 = b"Exif\0\0" + tiff
    with open(path, "wb") as f:
        f.write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[2:])
    return path


def case_orientation():
    # A picture whose every turn and mirror looks different, 64x36, with each EXIF orientation.
    base = photo("base.jpg", "testsrc2", "64x36", extra=("-q:v", "2"))
    jpeg = open(base.path, "rb").read()
    first = photo("first.png", "smptebars", "64x36")
    for o in range(1, 9):
        path = with_orientation(jpeg, o, os.path.join(tmp, "o%d.jpg" % o))
        upright = (64, 36) if o < 5 else (36, 64)  # ffmpeg's own decode turns 5 to 8 sideways
        shown = raw_frames(path, *upright, "format=bgr24")
        check(len(shown) == 1 and len(shown[0]) == upright[0] * upright[1] * 3,
              "orientation %d: ffmpeg decodes it %dx%d" % (o, *upright))
        photo_o = Clip(path, upright, photo=True)
        # First, it gives the size; later, it is fitted into the first photo's 64x36.
        for clips, size, fit in [([path, first.path], upright, "pad"), ([first.path, path], (64, 36), "pad"),
                                 ([first.path, path], (64, 36), "crop")]:
            raw = os.path.join(tmp, "o.raw")
            if not good(clips + ["--still", "0.2", "--duration", "0.08", "--fit", fit, "--dump-raw", raw, "-y"],
                        "orientation %d, %s, --fit %s" % (o, "first" if clips[0] == path else "second", fit)):
                continue
            frames = split_raw(raw, *size)
            at = 0 if clips[0] == path else len(frames) - 1
            ref = converted(photo_o, size[0], size[1], 25, fit)[0]
            check(len(frames) == 8 and frames[at] == ref, "orientation %d %s, --fit %s: %dx%d, upright as ffmpeg "
                  "shows it" % (o, "first" if at == 0 else "second", fit, *size))


def case_lists():
    work, sub = os.path.join(tmp, "work"), os.path.join(tmp, "work", "sub")
    os.makedirs(sub)
    elsewhere = os.path.join(tmp, "elsewhere")
    os.mkdir(elsewhere)
    # a.mkv in the working folder is not the list's a.mkv, which is another size.
    tooltest.make_clip(os.path.join(work, "a.mkv"), "testsrc2", "64x48", 25, 1)
    clips = [clip("work/sub/a.mkv", "mandelbrot", "96x64", 25, 1.2),
             clip("work/sub/b#1.mkv", "smptebars", "96x64", 25, 1),
             clip("elsewhere/c.mkv", "testsrc2", "96x64", 25, 1.4)]
    # A byte-order mark first, as Windows editors write one; a comment after a tab.
    lines = ["\ufeffa.mkv\t# first, a comment after a tab", "", "  b#1.mkv   # a # in a name, a comment after it",
             "\t" + clips[2].path, "# end"]
    with open(os.path.join(sub, "list.txt"), "wb") as f:
        f.write("\r\n".join(lines).encode() + b"\r\n")
    join = Join(clips, 25, [10, 10])
    # Standard input (-, /dev/stdin, /proc/self/fd/0) from a pipe: names from the working
    # folder; /dev/stdin from the list file itself: from the list's folder, as its name would.
    piped = "sub/a.mkv\nsub/b#1.mkv\n%s\n" % clips[2].path
    for cwd, listed, given in [(work, "sub/list.txt", None), (elsewhere, os.path.join(sub, "list.txt"), None),
                               (work, "-", piped), (work, "/dev/stdin", piped), (work, "/proc/self/fd/0", piped),
                               (elsewhere, "/dev/stdin", open(os.path.join(sub, "list.txt")))]:
        raw = os.path.join(tmp, "list.raw")
        if good(["--clips", listed, "--duration", "0.4", "--dump-raw", raw, "-y"], "--clips %s from %s" % (listed, cwd),
                cwd=cwd, given=given):
            frames = split_raw(raw, 96, 64)
            check(len(frames) == join.total, "--clips %s: %d frames, the model says %d" % (listed, len(frames),
                                                                                            join.total))
            ref = converted(clips[0], 96, 64, 25)
            check(len(frames) > 2 and frames[2] == ref[2], "--clips %s: the first clip is sub/a.mkv" % listed)
    # A name FFmpeg would take for a protocol is a file, on the command line and in a list:
    # read as concat:, this one would be a.mkv and then b#1.mkv.
    odd = "concat:a.mkv|b#1.mkv"
    shutil.copy(clips[2].path, os.path.join(sub, odd))
    with open(os.path.join(sub, "odd.txt"), "w") as f:
        f.write("a.mkv\n%s\n" % odd)
    join = Join([clips[0], Clip(os.path.join(sub, odd), (96, 64))], 25, [10])
    for args in (["a.mkv", odd], ["--clips", "odd.txt"]):
        raw = os.path.join(tmp, "odd.raw")
        if good(args + ["--duration", "0.4", "--dump-raw", raw, "-y"], "%s as a file" % " ".join(args), cwd=sub):
            frames = split_raw(raw, 96, 64)
            check(len(frames) == join.total, "%s: %d frames, the model of the file says %d" % (
                " ".join(args), len(frames), join.total))


def contents(folder):
    return {n: open(os.path.join(folder, n), "rb").read() for n in os.listdir(folder)
            if os.path.isfile(os.path.join(folder, n)) and not os.path.islink(os.path.join(folder, n))}


def refused(rows, folder):
    """Each row (arguments, the texts the one line must contain) exits 2 with that line, writes
    nothing, and leaves every file in the folder as it was."""
    for args, needles in rows:
        before, data = listing(folder), contents(folder)
        result = subprocess.run([tool, *args], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        tag = "[%s]" % " ".join(args)
        tooltest.refused(result, " ".join(args), needles)
        check(listing(folder) == before, "%s nothing written: %s" % (tag, set(listing(folder)) ^ set(before)))
        check(contents(folder) == data, "%s every file as it was" % tag)


def case_errors():
    d = tmp
    for name, seconds in [("a.mkv", 2), ("b.mkv", 1), ("c.mkv", 2)]:
        tooltest.make_clip(os.path.join(d, name), "testsrc2", "64x48", 25, seconds)
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", os.path.join(d, "photo.png"))
    open(os.path.join(d, "junk.mkv"), "wb").write(bytes(range(256)) * 16)
    os.mkdir(os.path.join(d, "folder"))
    # Lists that are no lists: read a piece at a time, refused at what gives them away.
    open(os.path.join(d, "zero.yuv"), "wb").write(bytes(2 << 20))
    open(os.path.join(d, "big.txt"), "w").write("# a comment\n" * 400000 + "a.mkv\nb.mkv\n")
    open(os.path.join(d, "long.txt"), "w").write("a.mkv\n" + "x" * 5000 + ".mkv\n")
    open(os.path.join(d, "latin1.txt"), "wb").write(b"a.mkv\n\xe9t\xe9.mkv\n")
    open(os.path.join(d, "esc.txt"), "wb").write(b"a.mkv\n\x1b[31mred\x07.mkv\n")
    lists = {"short.txt": "a.mkv\nb.mkv\nc.mkv\n", "self.txt": "a.mkv\nself.txt\n", "one.txt": "# just one\na.mkv\n",
             "empty.txt": "# nothing\n\n", "gone.txt": "a.mkv\nc.mkv\nnope.mkv\n", "ok.txt": "a.mkv\nb.mkv\nc.mkv\n",
             "order.mkv": "a.mkv\nc.mkv\n"}
    for name, text in lists.items():
        open(os.path.join(d, name), "w").write(text)
    o = ["-o", "out.mp4"]
    rows = [
        # A clip shorter than its transitions, both ends counting; the first and last have one.
        (["a.mkv", "b.mkv", "c.mkv", "--duration", "0.6"] + o, "b.mkv: 1 s long, shorter than its transitions"),
        (["b.mkv", "a.mkv", "--duration", "1.5"] + o, ["b.mkv: 1 s long", "transition out of it (--duration 1.5)"]),
        (["a.mkv", "b.mkv", "--duration", "1.5"] + o, ["b.mkv: 1 s long", "transition into it (--duration 1.5)"]),
        (["a.mkv", "c.mkv", "b.mkv", "--duration", "0.5,1.2"] + o, "b.mkv: 1 s long"),
        (["--clips", "short.txt", "--duration", "0.6"] + o, "short.txt:2: b.mkv: 1 s long"),
        (["photo.png", "a.mkv", "--still", "0.5", "--duration", "1"] + o, ["photo.png: a still image", "(--still 0.5)"]),
        # Clips and lists that cannot be read.
        (["a.mkv", "junk.mkv", "c.mkv"] + o, "junk.mkv"),
        (["a.mkv", "missing.mkv", "c.mkv"] + o, "missing.mkv: no such file"),
        (["a.mkv", "folder", "c.mkv"] + o, "folder: a folder"),
        (["--clips", "missing.txt"] + o, "--clips missing.txt: no such file"),
        (["--clips", "folder"] + o, "--clips folder: a folder"),
        (["--clips", "gone.txt"] + o, "gone.txt:3: nope.mkv: no such file"),
        (["--clips", "self.txt"] + o, "self.txt:2: self.txt: the list itself"),
        (["--clips", "one.txt"] + o, "--clips one.txt: names 1 clip"),
        (["--clips", "empty.txt"] + o, "--clips empty.txt: names 0 clips"),
        (["--clips", "zero.yuv"] + o, "--clips zero.yuv: line 1 holds a NUL byte"),
        (["--clips", "/dev/zero"] + o, "--clips /dev/zero: line 1 holds a NUL byte"),
        (["--clips", "a.mkv"] + o, "--clips a.mkv: line 1 holds a NUL byte"),
        (["--clips", "photo.png"] + o, "--clips photo.png: line 3 holds a NUL byte"),
        (["--clips", "big.txt"] + o, "--clips big.txt: larger than 4 MiB"),
        (["--clips", "long.txt"] + o, "--clips long.txt: line 2 is longer than a path can be"),
        (["--clips", "latin1.txt"] + o, "--clips latin1.txt: line 2 is not UTF-8 text"),
        (["--clips", "-"] + o, "--clips -: names 0 clips"),
        # Names as a terminal can show them, escape sequences and all.
        (["--clips", "esc.txt"] + o, "esc.txt:2: \\e[31mred\\x07.mkv: no such file"),
        (["a.mkv", "new\nline\x1b[2J.mkv"] + o, "new\\nline\\e[2J.mkv: no such file"),
        # A list that names the output, or is it.
        (["--clips", "ok.txt", "-y", "-o", "c.mkv"], "ok.txt:3: c.mkv: is the output -o c.mkv"),
        (["--clips", "order.mkv", "-y", "-o", "order.mkv"], "--clips order.mkv: is the output -o order.mkv"),
        (["--clips", "ok.txt", "a.mkv"] + o, "not both"),
        # Options that do not fit so many clips.
        (["a.mkv", "b.mkv", "c.mkv", "--offset", "0.5"] + o, "--offset 0.5: places the one transition of two clips"),
        (["a.mkv", "c.mkv", "a.mkv", "--duration", "0.5,0.5,0.5"] + o, "--duration 0.5,0.5,0.5: 3 values for 2 cuts"),
        (["a.mkv", "c.mkv", "a.mkv", "--frames", "10,1"] + o, "--frames 10,1"),
        (["a.mkv", "c.mkv", "a.mkv", "--direction", "grow,shrink,grow"] + o, "--direction grow,shrink,grow: 3 "),
        (["a.mkv", "c.mkv", "--transition-only", "--direction", "alternate"] + o, "--direction alternate"),
        (["a.mkv", "c.mkv", "a.mkv", "--transition-only"] + o, "--transition-only: renders one transition"),
        # The one transition no longer than either clip, as in a join.
        (["a.mkv", "b.mkv", "--transition-only", "--duration", "1.6"] + o,
         "b.mkv: 1 s long, shorter than the 1.6 s transition (--duration 1.6)"),
        (["b.mkv", "a.mkv", "--transition-only", "--frames", "26"] + o, "b.mkv: 1 s long, shorter than the 1.04 s"),
        (["a.mkv", "b.mkv", "--transition-only"] + o, "b.mkv: 1 s long, shorter than the 2 s transition (the default"),
        (["a.mkv", "c.mkv", "--still", "0"] + o, "--still 0"),
        (["a.mkv", "c.mkv", "--still", "2", "--transition-only"] + o, "--still"),
    ]
    refused(rows, d)


def case_safety():
    d = tmp
    for k, (source, seconds) in enumerate([("testsrc2", 1), ("mandelbrot", 1.2), ("smptebars", 1), ("rgbtestsrc", 1),
                                            ("testsrc", 1.1)]):
        tooltest.make_clip(os.path.join(d, "c%d.mkv" % (k + 1)), source, "64x48", 25, seconds, tone=300 * (k + 1))
    all5 = ["c%d.mkv" % k for k in range(1, 6)]
    os.symlink("c4.mkv", os.path.join(d, "link.mkv"))
    os.link(os.path.join(d, "c5.mkv"), os.path.join(d, "hard.mkv"))
    os.mkdir(os.path.join(d, "sub"))
    os.mkdir(os.path.join(d, "seq"))
    os.link(os.path.join(d, "c2.mkv"), os.path.join(d, "seq", "0002.png"))
    open(os.path.join(d, "list.txt"), "w").write("\n".join(all5) + "\n")
    t = ["--duration", "0.4"]
    rows = [
        (["c1.mkv", "c2.mkv", "c3.mkv", *t, "-y", "-o", "c3.mkv"], "c3.mkv"),
        (["-y", "-o", "c3.mkv", *t, "c1.mkv", "c2.mkv", "c3.mkv"], "c3.mkv"),
        (["c1.mkv", "-y", "-o", "c5.mkv", "c2.mkv", *t, "c3.mkv", "c4.mkv", "c5.mkv"], "c5.mkv"),
        ([*all5, *t, "-y", "-o", "link.mkv"], "c4.mkv"),
        ([*all5, *t, "-y", "-o", "hard.mkv"], "c5.mkv"),
        ([*all5, *t, "-y", "-o", "out.mkv", "--dump-raw", "c4.mkv"], "c4.mkv"),
        (["--clips", "list.txt", *t, "-y", "-o", "sub/../c3.mkv"], "list.txt:3: c3.mkv"),
        ([*all5, *t, "-y", "-o", "seq/%04d.png"], "c2.mkv"),
    ]
    refused(rows, d)
    # Standard output appended to the fourth clip.
    data = open(os.path.join(d, "c4.mkv"), "rb").read()
    with open(os.path.join(d, "c4.mkv"), "ab") as out:
        result = subprocess.run([tool, *all5, *t, "-o", "-"], cwd=d, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.PIPE, text=True)
    check(result.returncode == 2 and "c4.mkv" in result.stderr and open(os.path.join(d, "c4.mkv"), "rb").read() == data,
          "-o - appended to c4.mkv: refused, c4.mkv as it was: %d %r" % (result.returncode, result.stderr))
    # A good run among them writes its output only.
    before, kept = listing(d), contents(d)
    if good([*all5, *t, "-o", "out.mkv"], "five clips into out.mkv", cwd=d):
        check(set(listing(d)) - set(before) == {"out.mkv"}, "the good run makes out.mkv only")
        check(all(open(os.path.join(d, n), "rb").read() == b for n, b in kept.items()), "every clip as it was")
    shutil.rmtree(os.path.join(d, "sub"))


{"three": case_three, "five": case_five, "slideshow": case_slideshow, "orientation": case_orientation,
 "lists": case_lists, "errors": case_errors,
 "safety": case_safety}[case]()
finish()
