"""libmltquorvandine.so in real melt, with MLT_REPOSITORY and MLT_DATA
pointing at the build's folders (the system's modules and data beside
ours). Clips are coded: every sample's byte is a function of its clip, its
plane and its position, so a frame shows where each of its samples came
from. The frames melt writes are checked byte for byte against the
reference model below, which is written from the transition's description
and shares no code with the renderer: the box from progress and direction,
on the chroma grid in YUV, each plane scaled into it with
step = source * 256 / box (truncated), sample c from (c * step) >> 8.

usage: melt_test.py CASE BUILD_DIR SOURCE_DIR
Exit status 0 when every check passes, 1 when one fails, 77 when melt or
ffmpeg is missing."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import box_model  # noqa: E402
from host_run import (check, ffmpeg, headless, need, run, run_case, run_melt,  # noqa: E402
                      write_profile)

case, build_dir, source_dir = sys.argv[1:4]
GREEN = (0, 255, 0)
# A ring colour whose channels all differ, so no swap of them goes unseen.
PINK = (255, 32, 128)


def melt_env():
    env = dict(os.environ)
    env["MLT_REPOSITORY"] = os.path.join(build_dir, "mlt-7")
    env["MLT_DATA"] = os.path.join(build_dir, "mlt-data")
    env["FREI0R_PATH"] = os.path.join(build_dir, "frei0r-1")
    return headless(env)


# ---- the formats: MLT's name, ffmpeg's, and the layout of one picture ----

class Format:
    def __init__(self, name, pix_fmt):
        self.name, self.pix_fmt = name, pix_fmt

    def bytes(self, w, h):
        return {"rgb": 3 * w * h, "rgba": 4 * w * h, "yuv422": 2 * w * h,
                "yuv420p": w * h * 3 // 2}[self.name]


RGB = Format("rgb", "rgb24")
RGBA = Format("rgba", "rgba")
YUV422 = Format("yuv422", "yuyv422")
YUV420P = Format("yuv420p", "yuv420p")


def lim(v, lo, hi):
    return lo + v % (hi - lo + 1)


# Packed RGB(A): red and green the low bits of x and y, blue their high bits
# and the clip: a pixel decodes to (clip, x, y).
def rgb_code(x, y, clip):
    return (x & 255, y & 255, (x >> 8) | ((y >> 8) << 3) | (clip << 7))


def alpha_code(x, y, clip):
    return (x * 7 + y * 3 + clip * 50) & 255


# YUV in limited range (melt passes such bytes through unchanged): luma of
# pixel (x, y), chroma of chroma sample (cx, cy); neighbours always differ.
def y_code(x, y, clip):
    return lim(x * 37 + y * 101 + clip * 71, 16, 235)


def u_code(cx, cy, clip):
    return lim(cx * 11 + cy * 43 + clip * 90, 16, 240)


def v_code(cx, cy, clip):
    return lim(cx * 5 + cy * 17 + clip * 45, 16, 240)


# A picture as planes of samples: {plane: (width, height, step, offset,
# value(x, y))} over MLT's layout of each format.
def planes(fmt, w, h):
    if fmt.name in ("rgb", "rgba"):
        bpp = 3 if fmt.name == "rgb" else 4
        return [("px", w, h, bpp * w, bpp, 0, bpp)]
    if fmt.name == "yuv422":
        return [("y", w, h, 2 * w, 2, 0, 1), ("uv", w // 2, h, 2 * w, 4, 1, 3)]
    return [("y", w, h, w, 1, 0, 1), ("u", w // 2, h // 2, w // 2, 1, w * h, 1),
            ("v", w // 2, h // 2, w // 2, 1, w * h + w * h // 4, 1)]


def sample_bytes(fmt, plane, x, y, clip):
    if plane == "px":
        px = rgb_code(x, y, clip)
        return bytes(px + ((alpha_code(x, y, clip),) if fmt.name == "rgba" else ()))
    if plane == "y":
        return bytes([y_code(x, y, clip)])
    if plane == "uv":
        return bytes([u_code(x, y, clip), 0, v_code(x, y, clip)])
    return bytes([(u_code if plane == "u" else v_code)(x, y, clip)])


def picture(fmt, w, h, clip):
    out = bytearray(fmt.bytes(w, h))
    for name, pw, ph, pitch, step, offset, size in planes(fmt, w, h):
        for y in range(ph):
            for x in range(pw):
                at = offset + y * pitch + x * step
                if name == "uv":
                    s = sample_bytes(fmt, name, x, y, clip)
                    out[at], out[at + 2] = s[0], s[2]
                else:
                    out[at:at + size] = sample_bytes(fmt, name, x, y, clip)
    return bytes(out)


# ---- the reference model ----

f32 = box_model.float32


def box_of(w, h, p, grow, fmt):
    """The box of box_model, its left side on an even pixel for 4:2:2 and 4:2:0,
    its top too for 4:2:0."""
    left, top, _, _ = box_model.box(w, h, p, grow)
    if fmt.name in ("yuv422", "yuv420p"):
        left &= ~1
        if fmt.name == "yuv420p":
            top &= ~1
    return left, w - left, top, h - top


def compose(fmt, w, h, outer, inner, box):
    """The frame: the outer picture around the box, each plane of the inner
    one scaled into the box's share of that plane."""
    out = bytearray(outer)
    left, right, top, bottom = box
    for name, pw, ph, pitch, step, offset, size in planes(fmt, w, h):
        sx = 1 if pw == w else 2
        sy = 2 if ph != h else 1
        bl, br, bt, bb = left // sx, right // sx, top // sy, bottom // sy
        bw, bh = br - bl, bb - bt
        if bw <= 0 or bh <= 0:
            continue
        cols, rows = box_model.steps(pw, bw), box_model.steps(ph, bh)
        for r in range(bh):
            src_row = offset + rows[r] * pitch
            dst_row = offset + (bt + r) * pitch
            for c in range(bw):
                s = src_row + cols[c] * step
                d = dst_row + (bl + c) * step
                if name == "uv":
                    out[d] = inner[s]
                    out[d + 2] = inner[s + 2]
                else:
                    out[d:d + size] = inner[s:s + size]
    return bytes(out)


def ring_weight(x, y, box, ring, style):
    left, right, top, bottom = box
    if left <= x < right and top <= y < bottom:
        return 0
    if style == "shadow":
        inside = left <= x - ring < right and top <= y - ring < bottom
        return 128 if inside else 0
    d = max(left - x, x - (right - 1), top - y, y - (bottom - 1))
    if d < 1 or d > ring or right <= left or bottom <= top:
        return 0
    return 255 if style == "border" else 255 * (ring + 1 - d) // ring


def blend(byte, colour, w):
    diff = colour - byte
    q = abs(diff) * w // 255
    return byte + (q if diff >= 0 else -q)


def yuv_colour(rgb, bt709):
    kr, kb = (0.2126, 0.0722) if bt709 else (0.299, 0.114)
    r, g, b = rgb
    y = kr * r + (1 - kr - kb) * g + kb * b
    return (round(16 + y * 219 / 255), round(128 + (b - y) / (2 * (1 - kb)) * 224 / 255),
            round(128 + (r - y) / (2 * (1 - kr)) * 224 / 255))


def decorate(fmt, w, h, frame, box, ring, style, rgb, bt709):
    """The ring over a composed frame: each sample moves toward the colour by
    the weight of its first pixel."""
    out = bytearray(frame)
    yuv = yuv_colour(rgb, bt709)
    for name, pw, ph, pitch, step, offset, size in planes(fmt, w, h):
        sx = 1 if pw == w else 2
        sy = 1 if ph == h else 2
        for y in range(ph):
            for x in range(pw):
                wt = ring_weight(x * sx, y * sy, box, ring, style)
                if wt == 0:
                    continue
                at = offset + y * pitch + x * step
                if name == "px":
                    for k in range(3):
                        out[at + k] = blend(out[at + k], rgb[k], wt)
                elif name == "uv":
                    out[at] = blend(out[at], yuv[1], wt)
                    out[at + 2] = blend(out[at + 2], yuv[2], wt)
                else:
                    out[at] = blend(out[at], yuv["yuv".index(name)], wt)
    return bytes(out)


def expected_frame(fmt, w, h, a, b, p, grow, reverse, ring=0, style="border", rgb=GREEN,
                   bt709=False):
    outgoing, incoming = (b, a) if reverse else (a, b)
    if p <= 0:
        return outgoing
    if p >= 1:
        return incoming
    box = box_of(w, h, p, grow, fmt)
    frame = compose(fmt, w, h, outgoing if grow else incoming, incoming if grow else outgoing, box)
    return decorate(fmt, w, h, frame, box, ring, style, rgb, bt709) if ring else frame


def describe(fmt, w, got, want):
    """Where two frames first differ, with the position a packed pixel names."""
    for i in range(min(len(got), len(want))):
        if got[i] != want[i]:
            break
    else:
        return "lengths %d and %d" % (len(got), len(want))
    if fmt.name in ("rgb", "rgba"):
        bpp = 3 if fmt.name == "rgb" else 4
        px = i // bpp

        def named(f):
            r, g, bb = f[px * bpp:px * bpp + 3]
            return "clip %d (%d, %d)" % (bb >> 7, ((bb & 7) << 8) | r, (((bb >> 3) & 15) << 8) | g)
        return "pixel (%d, %d) shows %s, the model %s" % (px % w, px // w, named(got), named(want))
    return "byte %d is %d, the model %d" % (i, got[i], want[i])


# ---- running melt ----

# Each clip once per case, by the file it is written to: the renders of a
# case share their clips, and building a picture takes a while in Python.
clips = {}


def make_clip(tmp, fmt, w, h, clip, frames):
    """A clip of `frames` equal coded pictures; returns its file and one picture."""
    raw = os.path.join(tmp, "clip%d_%s_%dx%d_%d.raw" % (clip, fmt.name, w, h, frames))
    if raw not in clips:
        pic = picture(fmt, w, h, clip)
        with open(raw, "wb") as f:
            f.write(pic * (frames + 2))
        path = raw[:-4] + ".nut"
        ffmpeg("-f", "rawvideo", "-pix_fmt", fmt.pix_fmt, "-s", "%dx%d" % (w, h), "-r", "25", "-i",
               raw, "-c:v", "rawvideo", path)
        clips[raw] = path, pic
    return clips[raw]


def render(tmp, fmt, w, h, frames, props, consumer=(), name="out", lead=0, env=None,
           colorspace=601):
    """The transition over `frames` frames of clip 0 (a_track) and clip 1,
    both starting `lead` frames before it; returns the frames melt wrote of
    the transition (None when it failed) and the clips' pictures. env: more
    of melt's environment; colorspace: the profile's and the clips' own."""
    a, a_pic = make_clip(tmp, fmt, w, h, 0, lead + frames)
    b, b_pic = make_clip(tmp, fmt, w, h, 1, lead + frames)
    pics = a_pic, b_pic
    out = os.path.join(tmp, "%s_%s.raw" % (name, fmt.name))
    last = lead + frames - 1
    # 601: the clips' own colour space at these sizes, so melt converts
    # none; another is forced on the clips too.
    space = [] if colorspace == 601 else ["force_colorspace=%d" % colorspace]
    args = ["melt", "-profile", write_profile(tmp, w, h, colorspace), a, "out=%d" % last, *space,
            "-track", b, "out=%d" % last, *space, "-transition", "quorvandine", "in=%d" % lead,
            "out=%d" % last, "a_track=0", "b_track=1", *props, "-consumer", "avformat:" + out,
            "f=rawvideo", "vcodec=rawvideo", "pix_fmt=" + fmt.pix_fmt,
            "mlt_image_format=" + fmt.name, "an=1", "real_time=0", *consumer, "-silent"]
    status, _, err = run_melt(args, out, dict(melt_env(), **(env or {})))
    if not check(status == 0 and os.path.isfile(out), "melt %s: %s" % (" ".join(args), err[-400:])):
        return None, pics
    with open(out, "rb") as f:
        data = f.read()
    n = fmt.bytes(w, h)
    check(len(data) == (lead + frames) * n, "melt wrote %d frames, not %d: %s" %
          (len(data) // n, lead + frames, err[-600:]))
    return [data[i * n:(i + 1) * n] for i in range(lead, len(data) // n)], pics


def compared(fmt, w, h, frame):
    # melt 7.12 does not carry the V plane of a yuv420p clip through to a
    # yuv420p file unchanged, with no transition at all: there only Y and U
    # are compared here (tests/mlt/picture_test.cpp checks all three).
    return frame[:w * h * 5 // 4] if fmt.name == "yuv420p" else frame


def check_run(what, fmt, w, h, got, pics, progress, grow, reverse=False, **ring):
    """got and pics: what render returned."""
    if got is None:
        return
    a, b = pics
    for i, p in enumerate(progress):
        if i >= len(got):
            break
        want = compared(fmt, w, h, expected_frame(fmt, w, h, a, b, p, grow, reverse, **ring))
        frame = compared(fmt, w, h, got[i])
        check(frame == want, "%s, frame %d (progress %r): %s" %
              (what, i, p, describe(fmt, w, frame, want)))


def linear(n):
    return [f32(i / (n - 1)) for i in range(n)]


# ---- the cases ----

def case_query(tmp):
    status, out, err = run(["melt", "-query", "transitions"], melt_env())
    check(status == 0 and "quorvandine" in out.split(), "melt -query transitions lists it")
    status, out, err = run(["melt", "-query", "transition=quorvandine"], melt_env())
    check(status == 0 and "identifier: quorvandine" in out, "melt describes it: %s" % err[-300:])
    for name in ("progress", "direction", "border", "style", "color", "easing", "reverse",
                 "auto_reverse", "threads"):
        check("identifier: %s" % name in out, "melt -query describes %s" % name)


# Automatic progress, i / (N - 1), in both directions and every format; odd
# sizes where the format has them. Frames 0 and N - 1 are the end points.
def case_positions(tmp):
    runs = [(RGB, 641, 361), (RGBA, 322, 181), (YUV422, 642, 361), (YUV420P, 320, 180)]
    for fmt, w, h in runs:
        for direction in ("grow", "shrink"):
            got, pics = render(tmp, fmt, w, h, 9, ["direction=" + direction], name=direction)
            check_run("%s %dx%d %s" % (fmt.name, w, h, direction), fmt, w, h, got, pics,
                      linear(9), direction == "grow")


def case_progress(tmp):
    # Keyframes override the automatic progress; easing shapes only the latter.
    fmt, w, h = RGB, 320, 181
    keys = [0.125 + 0.75 * i / 8 for i in range(9)]
    got, pics = render(tmp, fmt, w, h, 9, ["progress=0=0.125;8=0.875", "easing=ease-in"],
                       name="keys")
    check_run("keyframed progress", fmt, w, h, got, pics, keys, True)
    eased = [0.0, 0.125, 0.5, 0.875, 1.0]
    got, pics = render(tmp, fmt, w, h, 5, ["easing=ease-in-out"], name="eased")
    check_run("ease-in-out", fmt, w, h, got, pics, eased, True)
    got, pics = render(tmp, fmt, w, h, 3, ["progress=0.5"], name="fixed")
    check_run("progress=0.5", fmt, w, h, got, pics, [0.5] * 3, True)
    # Always active (out 0): the transition spans the frame's clip.
    got, pics = render(tmp, fmt, w, h, 9, ["out=0"], name="always")
    check_run("always active", fmt, w, h, got, pics, linear(9), True)
    # -1: the transition's last frame, whatever its length (B whole there
    # and not before).
    got, pics = render(tmp, fmt, w, h, 5, ["progress=0=0;-1=1"], name="last")
    check_run("progress=0=0;-1=1", fmt, w, h, got, pics, linear(5), True)
    # Below 0 (Kdenlive's default, -1) at a frame: the automatic progress
    # there, the keyframes elsewhere.
    got, pics = render(tmp, fmt, w, h, 5, ["progress=0=-1;2=-1;3=0.25", "easing=ease-in"],
                       name="auto")
    check_run("progress=0=-1;2=-1;3=0.25", fmt, w, h, got, pics,
              [0.0, 0.0625, 0.25, 0.25, 0.25], True)


def case_reverse(tmp):
    # Reversed, clip B goes out and clip A comes in, in the chosen direction.
    for fmt, w, h in ((RGB, 320, 180), (YUV422, 320, 180)):
        for direction in ("grow", "shrink"):
            got, pics = render(tmp, fmt, w, h, 9, ["reverse=1", "direction=" + direction],
                               name="rev")
            check_run("reverse %s %s" % (fmt.name, direction), fmt, w, h, got, pics, linear(9),
                      direction == "grow", reverse=True)
    # auto_reverse where both clips start at the transition's in point, and
    # where both start before it: the tracks as they are, A to B (reverse
    # still runs it backwards).
    for lead, reverse in ((0, False), (3, False), (0, True)):
        got, pics = render(tmp, RGB, 320, 180, 9, ["auto_reverse=1", "reverse=%d" % reverse],
                           name="auto", lead=lead)
        check_run("auto_reverse, both clips %s, reverse=%d" %
                  ("starting at its in point" if lead == 0 else "started before it", reverse),
                  RGB, 320, 180, got, pics, linear(9), True, reverse=reverse)


def case_threads(tmp):
    # Slices on the transition, rendering threads and codec threads on the
    # consumer, and more slices than MLT has slice threads: the same bytes
    # as the model every time.
    runs = [(["threads=1"], (), {}), (["threads=7"], (), {}), ([], ("real_time=-4",), {}),
            (["threads=3"], ("threads=4",), {}), (["threads=7"], (), {"MLT_SLICES_COUNT": "2"}),
            ([], (), {"MLT_SLICES_COUNT": "2"})]
    for fmt, w, h in ((RGB, 641, 360), (YUV422, 640, 361), (YUV420P, 640, 360)):
        for props, consumer, env in runs:
            got, pics = render(tmp, fmt, w, h, 5, props + ["border=3", "color=#ff2080"],
                               consumer, name="thr", env=env)
            check_run("%s %s %s %s" % (fmt.name, " ".join(props), " ".join(consumer), env), fmt,
                      w, h, got, pics, linear(5), True, ring=3, rgb=PINK)


def decoded_clip(tmp, name, source, pix_fmt, frames):
    """A 1080p H.264 clip of ffmpeg's test source, as users' clips come."""
    path = os.path.join(tmp, "%s.mp4" % name)
    if not os.path.exists(path):
        ffmpeg("-f", "lavfi", "-i", source + "=size=1920x1080:rate=25", "-frames:v", str(frames),
               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", pix_fmt, path)
    return path


def frame_digests(path, n):
    import hashlib
    with open(path, "rb") as f:
        data = f.read()
    return [hashlib.sha1(data[i:i + n]).hexdigest() for i in range(0, len(data), n)]


# Clips the avformat producer decodes (H.264 4:2:0, and 4:2:2 beside it),
# rendered with every real_time and threads setting into yuv422, the format
# MLT's YUV consumers ask for: the same bytes as one thread gives, on every
# frame, the first ones of the mix too (where the consumer's threads fetch
# frames of both clips at once).
def case_consumer_threads(tmp):
    frames = 12
    w, h = 1920, 1080
    n = 2 * w * h
    h264 = decoded_clip(tmp, "h264", "testsrc2", "yuv420p", frames + 2)
    h264b = decoded_clip(tmp, "h264b", "mandelbrot", "yuv420p", frames + 2)
    h422 = decoded_clip(tmp, "h422", "smptehdbars", "yuv422p", frames + 2)
    settings = [("real_time=%d" % rt,) for rt in (1, -2, -4, -8)] + [
        ("real_time=-8", "transition threads=1"), ("real_time=-4", "transition threads=7"),
        ("real_time=-4", "threads=4")]
    last = frames - 1
    for a, b in ((h264, h264b), (h264, h422)):
        pair = "%s over %s" % (os.path.basename(b), os.path.basename(a))
        digests = None
        for setting in [("real_time=-1",)] + settings:
            props = [s.split()[1] for s in setting if s.startswith("transition ")]
            consumer = [s for s in setting if not s.startswith("transition ")]
            out = os.path.join(tmp, "threads.yuv")
            args = ["melt", "-profile", write_profile(tmp, w, h, 709), a, "in=0", "out=%d" % last,
                    "-track", b, "in=0", "out=%d" % last, "-transition", "quorvandine", "in=0",
                    "out=%d" % last, "a_track=0", "b_track=1", "border=3", "color=#ff2080",
                    *props, "-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo",
                    "pix_fmt=yuyv422", "an=1", *consumer, "-silent"]
            status, _, err = run_melt(args, out, melt_env())
            if not check(status == 0 and os.path.isfile(out), "melt %s: %s" %
                         (" ".join(args), err[-400:])):
                continue
            got = frame_digests(out, n)
            if digests is None:
                digests = got
                check(len(got) == frames, "%s: %d frames of %d" % (pair, len(got), frames))
                continue
            if "real_time=1" in setting:
                # One thread that drops frames it is late for (the last
                # one always): each frame it writes is one of the frames
                # one thread gives, in their order.
                check(len(got) >= frames // 2, "%s, real_time=1: %d frames of %d" %
                      (pair, len(got), frames))
                differ, at = [], 0
                for i, digest in enumerate(got):
                    if digest in digests[at:]:
                        at = digests.index(digest, at) + 1
                    else:
                        differ.append(i)
            else:
                check(len(got) == frames, "%s, %s: %d frames of %d" %
                      (pair, " ".join(setting), len(got), frames))
                differ = [i for i, (x, y) in enumerate(zip(got, digests)) if x != y]
            check(not differ, "%s, %s: frames %s differ from real_time=-1's" %
                  (pair, " ".join(setting), differ))


def case_border(tmp):
    # The ring in every style and MLT's two colour spellings, at its least
    # and most width; in YUV with the BT.601 and the BT.709 colour.
    runs = [(5, "border", "#ff2080"), (5, "soft", "0xff2080ff"), (5, "shadow", "#ff2080"),
            (1, "border", "#ff2080"), (254, "soft", "#ff2080")]
    for fmt, w, h in ((RGB, 321, 181), (RGBA, 320, 180), (YUV422, 320, 181), (YUV420P, 320, 180)):
        spaces = (601, 709) if fmt in (YUV422, YUV420P) else (601,)
        for (ring, style, colour), space in [(r, c) for r in runs for c in spaces]:
            got, pics = render(tmp, fmt, w, h, 5, ["border=%d" % ring, "style=" + style,
                                                  "color=" + colour, "direction=shrink"],
                               name=style, colorspace=space)
            check_run("%s %s %d, BT.%d" % (fmt.name, style, ring, space), fmt, w, h, got, pics,
                      linear(5), False, ring=ring, style=style, rgb=PINK, bt709=space == 709)


# What every project Kdenlive 22.12 saves begins with: the profile, the
# clips' producers ({producers}, each also an entry of the bin: {bin}) and
# the black track under the others, to the project's last frame.
KDENLIVE_HEAD = """<?xml version='1.0' encoding='utf-8'?>
<mlt LC_NUMERIC="C" producer="main_bin" version="7.12.0" root="{root}">
 <profile frame_rate_num="25" sample_aspect_num="1" display_aspect_den="{h}" colorspace="601" progressive="1" description="test" display_aspect_num="{w}" frame_rate_den="1" width="{w}" height="{h}" sample_aspect_den="1"/>
{producers}
 <playlist id="main_bin">
  <property name="kdenlive:docproperties.kdenliveversion">22.12.3</property>
  <property name="kdenlive:docproperties.version">1.04</property>
  <property name="xml_retain">1</property>
{bin}
 </playlist>
 <producer id="black_track" in="{t0}" out="{last}">
  <property name="length">2147483647</property>
  <property name="eof">continue</property>
  <property name="resource">black</property>
  <property name="aspect_ratio">1</property>
  <property name="mlt_service">color</property>
  <property name="mlt_image_format">rgba</property>
  <property name="set.test_audio">0</property>
 </producer>
"""


# A track with two same-track mixes as Kdenlive 22.12 saves them (times as
# clock values; each mix's transition inside the track's tractor, its second
# clip starting at the mix's in point and its first clip ending one frame
# before the mix's out point). A cut's second clip goes to the track's other
# playlist: B to the second one, C back to the first, so the second mix has
# its incoming clip on the a_track. Kdenlive writes reverse=0 for both when
# the mix is switched to Quorvandine, the description's fixed
# auto_reverse=1, and Progress's default as one keyframe.
KDENLIVE_PROJECT = KDENLIVE_HEAD + """ <playlist id="playlist0">
  <entry producer="producer0" in="{t0}" out="{a_out}">
   <property name="kdenlive:id">2</property>
  </entry>
  <blank length="{gap}"/>
  <entry producer="producer2" in="{t0}" out="{c_out}">
   <property name="kdenlive:id">4</property>
  </entry>
 </playlist>
 <playlist id="playlist1">
  <blank length="{mix1_in}"/>
  <entry producer="producer1" in="{b_in}" out="{b_out}">
   <property name="kdenlive:id">3</property>
  </entry>
 </playlist>
 <tractor id="tractor0" in="{t0}" out="{total_out}">
  <property name="kdenlive:trackheight">74</property>
  <property name="kdenlive:timeline_active">1</property>
  <property name="kdenlive:collapsed">0</property>
  <track hide="audio" producer="playlist0"/>
  <track hide="audio" producer="playlist1"/>
{mix1}
{mix2}
 </tractor>
 <tractor id="tractor1" in="{t0}" out="{total_out}">
  <track producer="black_track"/>
  <track producer="tractor0"/>
  <transition id="transition2">
   <property name="a_track">0</property>
   <property name="b_track">1</property>
   <property name="mlt_service">mix</property>
   <property name="kdenlive_id">mix</property>
   <property name="internal_added">237</property>
   <property name="always_active">1</property>
   <property name="accepts_blanks">1</property>
   <property name="sum">1</property>
  </transition>
 </tractor>
</mlt>
"""

KDENLIVE_PRODUCER = """ <producer id="producer{n}" in="{t0}" out="{source_out}">
  <property name="length">{length}</property>
  <property name="eof">pause</property>
  <property name="resource">{colour}</property>
  <property name="aspect_ratio">1</property>
  <property name="mlt_service">color</property>
  <property name="kdenlive:clipname">{name}</property>
  <property name="kdenlive:clip_type">2</property>
  <property name="kdenlive:id">{kid}</property>
 </producer>"""

KDENLIVE_MIX = """  <transition id="transition{n}" in="{mix_in}" out="{mix_out}">
   <property name="a_track">0</property>
   <property name="b_track">1</property>
   <property name="direction">grow</property>
   <property name="border">0</property>
   <property name="style">border</property>
   <property name="color">0xffffffff</property>
   <property name="easing">linear</property>
   <property name="reverse">{reverse}</property>
   <property name="auto_reverse">1</property>
   <property name="progress">00:00:00.000=-1</property>
   <property name="mlt_service">quorvandine</property>
   <property name="kdenlive_id">quorvandine</property>
   <property name="kdenlive:mixcut">{cut}</property>
  </transition>"""


def clock(frames):
    """A time as Kdenlive 22.12 writes one at 25 frames/s."""
    ms = frames * 40
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def kdenlive_clips(clips):
    """The fields producers and bin of KDENLIVE_HEAD for clips, (name, colour)
    pairs: 100-frame colour clips, their Kdenlive ids from 2."""
    producers = "\n".join(KDENLIVE_PRODUCER.format(n=n, t0=clock(0), source_out=clock(99),
                                                   length=100, colour=colour, name=clip,
                                                   kid=n + 2)
                          for n, (clip, colour) in enumerate(clips))
    entries = "\n".join('  <entry producer="producer%d" in="%s" out="%s"/>' % (n, clock(0), clock(99))
                        for n in range(len(clips)))
    return {"producers": producers, "bin": entries}


def render_kdenlive_mixes(tmp, w, h, name, reverse2):
    """Clips A (red), B (blue) and C (green) on one track with a 9-frame
    mix on each cut; the frames melt renders and each mix's in point."""
    mix, mix1_in, mix2_in = 9, 12, 30
    mix1_out, mix2_out = mix1_in + mix - 1, mix2_in + mix - 1
    total = 50
    clips = kdenlive_clips((("A", "0xff0000ff"), ("B", "0x0000ffff"), ("C", "0x00ff00ff")))
    mixes = [KDENLIVE_MIX.format(n=n, mix_in=clock(i), mix_out=clock(o), reverse=r, cut=mix // 2)
             for n, (i, o, r) in enumerate(((mix1_in, mix1_out, 0),
                                            (mix2_in, mix2_out, reverse2)))]
    text = KDENLIVE_PROJECT.format(
        root=tmp, w=w, h=h, t0=clock(0), source_out=clock(99), **clips,
        last=clock(total - 1), total_out=clock(total - 1),
        # A ends one frame before the first mix's out point, B one before
        # the second's; B's source starts a little in, as a trimmed clip's.
        a_out=clock(mix1_out - 1), gap=clock(mix2_in - mix1_out), c_out=clock(total - 1 - mix2_in),
        mix1_in=clock(mix1_in), b_in=clock(3), b_out=clock(3 + mix2_out - 1 - mix1_in),
        mix1=mixes[0], mix2=mixes[1])
    project = os.path.join(tmp, name + ".kdenlive")
    with open(project, "w") as f:
        f.write(text)
    out = os.path.join(tmp, name + ".rgb")
    status, _, err = run_melt(["melt", project, "-consumer", "avformat:" + out, "f=rawvideo",
                               "vcodec=rawvideo", "pix_fmt=rgb24", "an=1", "real_time=0",
                               "-silent"], out, melt_env())
    if not check(status == 0, "melt renders %s: %s" % (name, err[-400:])):
        return None, ()
    data = open(out, "rb").read()
    n = 3 * w * h
    frames = [data[i * n:(i + 1) * n] for i in range(len(data) // n)]
    check(len(frames) >= total, "%s renders to its end: %d frames of %d" %
          (name, len(frames), total))
    return frames, ((mix1_in, mix), (mix2_in, mix))


def colour_boxes(frame, w, h):
    """For each clip's colour (red, green, blue: the channel that leads), the
    bounding box of its pixels and their count; None where it has none."""
    found = [[w, 0, h, 0, 0] for _ in range(3)]
    for i in range(w * h):
        px = frame[3 * i:3 * i + 3]
        c = max(range(3), key=lambda k: px[k])
        box = found[c]
        x, y = i % w, i // w
        box[0], box[1] = min(box[0], x), max(box[1], x + 1)
        box[2], box[3] = min(box[2], y), max(box[3], y + 1)
        box[4] += 1
    return [tuple(b) if b[4] else None for b in found]


def mix_box(w, h, k, mix):
    """Frame k of a grow mix of `mix` frames: its progress and the box the
    model gives the incoming clip, as colour_boxes tells one (None: empty)."""
    p = f32(k / (mix - 1))
    l, r, t, b = box_of(w, h, p, True, RGB)
    return p, ((l, r, t, b, (r - l) * (b - t)) if r > l and b > t else None)


def check_kdenlive_mixes(name, frames, mixes, w, h, first, clips):
    """clips: for each mix, (outgoing, incoming) as channel numbers. Before a
    mix one clip fills the frame (`first` before the first one); in it the
    incoming clip's box grows over the outgoing one from the mix's in point
    to its out point, which shows the incoming clip alone, as the frame
    after it does."""
    shown, start = first, 0
    for (mix_in, mix), (outgoing, incoming) in zip(mixes, clips):
        for i in range(start, min(mix_in, len(frames))):
            got = colour_boxes(frames[i], w, h)
            check(got[shown] == (0, w, 0, h, w * h),
                  "%s frame %d, outside the mixes: one clip fills it: %s" % (name, i, got))
        for k in range(mix):
            i = mix_in + k
            if i >= len(frames):
                return
            p, want = mix_box(w, h, k, mix)
            got = colour_boxes(frames[i], w, h)
            rest = w * h - (want[4] if want else 0)
            check(got[incoming] == want and (got[outgoing] or (0, 0, 0, 0, 0))[4] == rest,
                  "%s frame %d (mix frame %d, progress %r): incoming %s, outgoing %s; the model "
                  "%s over the rest" % (name, i, k, p, got[incoming], got[outgoing], want))
        shown, start = incoming, mix_in + mix
    if start < len(frames):
        got = colour_boxes(frames[start], w, h)
        check(got[shown] == (0, w, 0, h, w * h),
              "%s frame %d, after the mixes, shows the last clip alone: %s" % (name, start, got))


def case_kdenlive_mix(tmp):
    w, h = 160, 90
    red, green, blue = 0, 1, 2
    frames, mixes = render_kdenlive_mixes(tmp, w, h, "mixes", 0)
    if frames is not None:
        # A to B (B on the second playlist), then B to C (C on the first).
        check_kdenlive_mixes("two mixes", frames, mixes, w, h, red, ((red, blue), (blue, green)))
    # Reverse ticked on the second mix runs it backwards: B grows over C
    # until the mix's last frame, where B has ended and C goes on alone.
    frames, mixes = render_kdenlive_mixes(tmp, w, h, "reversed", 1)
    if frames is not None:
        (mix_in, mix) = mixes[1]
        for k in range(mix - 1):
            p, want = mix_box(w, h, k, mix)
            got = colour_boxes(frames[mix_in + k], w, h)
            check(got[blue] == want, "reversed second mix, frame %d: B covers %s, the model %s"
                  % (k, got[blue], want))
        for i in range(mix_in + mix - 1, min(mix_in + mix + 2, len(frames))):
            got = colour_boxes(frames[i], w, h)
            check(got[green] == (0, w, 0, h, w * h),
                  "reversed second mix, frame %d: C alone after it: %s" % (i, got))


# A composition between two tracks as Kdenlive 22.12 saves one: each track
# a tractor of two playlists, the composition planted before the tracks'
# own compositing (qtblend), times and keyframes as clock values. Clip A
# (red) on the lower track, B (blue) on the upper one, both the length of
# the composition.
KDENLIVE_COMPOSITION = KDENLIVE_HEAD + """ <playlist id="playlist0">
  <entry producer="producer0" in="{t0}" out="{last}">
   <property name="kdenlive:id">2</property>
  </entry>
 </playlist>
 <playlist id="playlist1"/>
 <tractor id="tractor0" in="{t0}" out="{last}">
  <property name="kdenlive:trackheight">74</property>
  <track hide="audio" producer="playlist0"/>
  <track hide="audio" producer="playlist1"/>
 </tractor>
 <playlist id="playlist2">
  <entry producer="producer1" in="{t0}" out="{last}">
   <property name="kdenlive:id">3</property>
  </entry>
 </playlist>
 <playlist id="playlist3"/>
 <tractor id="tractor1" in="{t0}" out="{last}">
  <property name="kdenlive:trackheight">74</property>
  <track hide="audio" producer="playlist2"/>
  <track hide="audio" producer="playlist3"/>
 </tractor>
 <tractor id="tractor2" in="{t0}" out="{last}">
  <track producer="black_track"/>
  <track producer="tractor0"/>
  <track producer="tractor1"/>
  <transition id="composition0" in="{t0}" out="{last}">
   <property name="a_track">1</property>
   <property name="b_track">2</property>
   <property name="direction">grow</property>
   <property name="border">0</property>
   <property name="style">border</property>
   <property name="color">0xffffffff</property>
   <property name="easing">linear</property>
   <property name="reverse">0</property>
   <property name="progress">{progress}</property>
   <property name="auto_reverse">1</property>
   <property name="mlt_service">quorvandine</property>
   <property name="kdenlive_id">quorvandine</property>
  </transition>
{internal}
 </tractor>
</mlt>
"""

KDENLIVE_TRACK_BLEND = """  <transition id="transition{n}">
   <property name="a_track">0</property>
   <property name="b_track">{n}</property>
   <property name="compositing">0</property>
   <property name="distort">0</property>
   <property name="rotate_center">0</property>
   <property name="mlt_service">qtblend</property>
   <property name="kdenlive_id">qtblend</property>
   <property name="internal_added">237</property>
   <property name="always_active">1</property>
  </transition>"""


def case_kdenlive_keyframes(tmp):
    """Progress keyframed as Kdenlive writes it: clip B's box from nothing to
    half the frame in 10 frames, then held there (a picture in picture);
    and Kdenlive's default, -1 as one keyframe, which follows the
    composition's length."""
    w, h, total = 160, 90, 25
    red, blue = 0, 2
    clips = kdenlive_clips((("A", "0xff0000ff"), ("B", "0x0000ffff")))
    runs = [("held", "%s=0;%s=0.5;%s=0.5" % (clock(0), clock(10), clock(total - 1)),
             [f32(0.5 * min(k, 10) / 10) for k in range(total)]),
            ("default", "%s=-1" % clock(0), [f32(k / (total - 1)) for k in range(total)])]
    for name, progress, want in runs:
        project = os.path.join(tmp, name + ".kdenlive")
        with open(project, "w") as f:
            f.write(KDENLIVE_COMPOSITION.format(
                root=tmp, w=w, h=h, t0=clock(0), source_out=clock(99), **clips,
                last=clock(total - 1), progress=progress,
                internal="\n".join(KDENLIVE_TRACK_BLEND.format(n=n) for n in (1, 2))))
        out = os.path.join(tmp, name + ".rgb")
        status, _, err = run_melt(["melt", project, "-consumer", "avformat:" + out, "f=rawvideo",
                                   "vcodec=rawvideo", "pix_fmt=rgb24", "an=1", "real_time=-2",
                                   "-silent"], out, melt_env())
        if not check(status == 0, "melt renders %s: %s" % (name, err[-400:])):
            continue
        data = open(out, "rb").read()
        n = 3 * w * h
        frames = [data[i * n:(i + 1) * n] for i in range(len(data) // n)]
        check(len(frames) >= total, "%s: %d frames of %d" % (name, len(frames), total))
        for k, p in enumerate(want[:len(frames)]):
            got = colour_boxes(frames[k], w, h)
            if p >= 1:
                box = (0, w, 0, h, w * h)
            else:
                l, r, t, b = box_of(w, h, p, True, RGB)
                box = (l, r, t, b, (r - l) * (b - t)) if r > l and b > t else None
            rest = w * h - (box[4] if box else 0)
            check(got[blue] == box and (got[red] or (0, 0, 0, 0, 0))[4] == rest,
                  "%s progress, frame %d (progress %r): B covers %s, A %s; the model %s" %
                  (name, k, p, got[blue], got[red], box))


def described(service):
    """The properties melt -query describes, each with its list of values."""
    status, out, err = run(["melt", "-query", "transition=" + service], melt_env())
    props, current = {}, None
    for line in out.splitlines():
        text = line.strip()
        if text.startswith("- identifier: "):
            current = text.split(": ", 1)[1]
            props[current] = []
        elif text.startswith("title: ") and current is not None and current.isdigit():
            # frei0r parameters are numbered; MLT takes their names too.
            current = text.split(": ", 1)[1]
            props[current] = []
        elif text.startswith("- ") and current is not None and line.startswith("      "):
            props[current].append(text[2:])
    return props


# The panels Kdenlive builds from our descriptions: every parameter one the
# service has, lists of the values it takes, the widgets a Kdenlive user
# expects for each.
def case_kdenlive_description(tmp):
    import xml.dom.minidom
    files = [(os.path.join(source_dir, "mlt", "kdenlive", "quorvandine.xml"), "quorvandine"),
             (os.path.join(source_dir, "frei0r", "kdenlive", "frei0r_quorvandine.xml"),
              "frei0r.quorvandine")]
    for path, service in files:
        text = open(path).read()
        check("<!DOCTYPE kpartgui>" in text, "%s: Kdenlive's doctype, for its translations" % path)
        doc = xml.dom.minidom.parseString(text)
        (transition,) = doc.getElementsByTagName("transition")
        check(transition.getAttribute("tag") == service, "%s: tag %s" % (path, service))
        title = [n for n in transition.childNodes if n.nodeName == "name"]
        check(len(title) == 1 and title[0].getAttribute("context").endswith("Transition Name"),
              "%s: its name translatable in a context, as Kdenlive's own are" % path)
        props = described(service)
        widgets = {}
        for param in transition.getElementsByTagName("parameter"):
            name, kind = param.getAttribute("name"), param.getAttribute("type")
            widgets[name] = kind
            check(name in props, "%s: %s is a property of %s" % (path, name, service))
            if kind == "fixed":
                # Set, never shown: a value and no name.
                check(param.hasAttribute("value"), "%s: fixed %s has a value" % (path, name))
                continue
            check(param.getElementsByTagName("name"), "%s: %s has a name" % (path, name))
            if kind == "list":
                values = param.getAttribute("paramlist").split(";")
                shown = param.getElementsByTagName("paramlistdisplay")[0].firstChild.data
                check(len(shown.split(",")) == len(values), "%s: %s shows each value" % (path, name))
                check(param.getAttribute("default") in values, "%s: %s default" % (path, name))
                if props.get(name):
                    check(values == props[name], "%s: %s lists %s" % (path, name, props[name]))
        want = {"direction": "list", "style": "list", "border": "constant", "color": "color"}
        params = {p.getAttribute("name"): p for p in transition.getElementsByTagName("parameter")}
        if service == "quorvandine":
            check(transition.getAttribute("type") == "short", "offered as a same-track mix")
            # Kdenlive writes reverse=0 for a mix it switches to this one,
            # whichever playlist the cut's second clip is on: the transition
            # takes the clip that starts inside it as the incoming one.
            want.update({"easing": "list", "reverse": "bool", "auto_reverse": "fixed"})
            check("auto_reverse" in params and params["auto_reverse"].getAttribute("value") == "1",
                  "Kdenlive's mixes follow the cut: auto_reverse fixed at 1")
            # Keyframed in Kdenlive's keyframe panel; its default, below 0,
            # follows the mix's or composition's length.
            want["progress"] = "animated"
            progress = params.get("progress")
            check(progress is not None and progress.getAttribute("default") == "-1" and
                  progress.getAttribute("min") == "-1" and progress.getAttribute("max") == "1",
                  "native progress animated, -1 (automatic) by default, up to 1")
        else:
            # Kdenlive 22.12 takes an animated parameter's default for one
            # number (0=0;-1=1 became a single keyframe, 0): progress is a
            # switch between two keyframed runs, as Wipe's geometry is, 0 to
            # 1 (-1: the last frame) unless Reverse is ticked.
            want["progress"] = "switch"
            progress = params.get("progress")
            check(progress is not None and progress.getAttribute("default") == "0=0;-1=1" and
                  progress.getAttribute("min") == "0=0;-1=1" and
                  progress.getAttribute("max") == "0=1;-1=0",
                  "frei0r progress is keyframed from 0 to 1 over the composition, 1 to 0 reversed")
        for name, kind in want.items():
            check(widgets.get(name) == kind, "%s: %s as %s, not %s" %
                  (path, name, kind, widgets.get(name)))
        border = params["border"]
        check(border.getAttribute("suffix") == "px" and border.getAttribute("max") == "254" and
              border.getAttribute("factor") in ("", "1"), "%s: the border in pixels" % path)


def panel(path):
    """A description's transition element and its shown parameters, in order."""
    import xml.dom.minidom
    (transition,) = xml.dom.minidom.parse(path).getElementsByTagName("transition")
    return transition, [p for p in transition.getElementsByTagName("parameter")
                        if p.getAttribute("type") != "fixed"]


def child(node, tag):
    found = [n for n in node.childNodes if n.nodeName == tag]
    return found[0] if found else None


def text(node):
    return "".join(n.data for n in node.childNodes if n.nodeType in (n.TEXT_NODE,
                                                                     n.CDATA_SECTION_NODE))


def kdenlive_catalogue(language):
    """The messages of Kdenlive's own catalogue for `language`, None where
    it is not installed."""
    import gettext
    path = "/usr/share/locale/%s/LC_MESSAGES/kdenlive.mo" % language
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        # The messages it has (Kdenlive looks parameter names up with no
        # context), translated or spelt alike ("Interpolation").
        return set(gettext.GNUTranslations(f)._catalog)


# What a Kdenlive user reads in both panels: every visible text with a
# translation context; the parameters named in the wording Kdenlive's own
# catalogue translates wherever it has one (in German here); a tooltip on
# each, the ring's look and colour saying they need a width; labels apart,
# the shared parameters in one order; descriptions as short as Kdenlive's.
def case_kdenlive_texts(tmp):
    files = [os.path.join(source_dir, "mlt", "kdenlive", "quorvandine.xml"),
             os.path.join(source_dir, "frei0r", "kdenlive", "frei0r_quorvandine.xml")]
    # Kdenlive 22.12's German catalogue has no word for these.
    untranslated = {"Progress"}
    german = kdenlive_catalogue("de")
    # The info pane shows Kdenlive's own mixes' descriptions whole (Wipe's,
    # 68 characters, the longest); longer ones are cut off.
    own = "/usr/share/kdenlive/transitions"
    mixes = [f for f in sorted(os.listdir(own)) if f.endswith(".xml") and
             panel(os.path.join(own, f))[0].getAttribute("type") == "short"] \
        if os.path.isdir(own) else []
    longest = max([len(text(child(panel(os.path.join(own, f))[0], "description")))
                   for f in mixes] or [68])
    labels, orders = [], []
    for path in files:
        transition, params = panel(path)
        shown = [("name", child(transition, "name")), ("description",
                                                       child(transition, "description"))]
        for p in params:
            for tag in ("name", "comment", "paramlistdisplay"):
                if child(p, tag) is not None:
                    shown.append(("%s %s" % (p.getAttribute("name"), tag), child(p, tag)))
        bare = ["%s %r" % (what, text(node)) for what, node in shown
                if node is None or not node.getAttribute("context")]
        check(not bare, "%s: visible texts without a translation context: %s" % (path, bare))
        names = [text(child(p, "name")) for p in params]
        if german is not None:
            missing = [n for n in names if n not in untranslated and n not in german]
            check(not missing, "%s: names Kdenlive's German catalogue does not translate: %s"
                  % (path, missing))
        for p in params:
            tip = child(p, "comment")
            check(tip is not None and text(tip).strip(), "%s: %s has a tooltip" %
                  (path, p.getAttribute("name")))
            if p.getAttribute("name") in ("style", "color") and tip is not None:
                check("Border width" in text(tip), "%s: %s says it needs a border width" %
                      (path, p.getAttribute("name")))
        description = text(child(transition, "description"))
        check(len(description) <= longest, "%s: description of %d characters, Kdenlive's own "
              "at most %d: %r" % (path, len(description), longest, description))
        labels.append(text(child(transition, "name")))
        orders.append(names)
    check(len(set(labels)) == len(labels), "the compositions are labelled apart: %s" % labels)
    native, frei0r = orders
    check([n for n in native if n in frei0r] == frei0r,
          "the frei0r panel shows the native one's parameters in its order: %s, %s" %
          (frei0r, native))


def case_install(tmp):
    prefix = os.path.join(tmp, "prefix")
    status, out, err = run(["cmake", "--install", build_dir, "--prefix", prefix])
    check(status == 0, "cmake --install: %s" % (out + err)[-400:])
    found = {os.path.relpath(os.path.join(d, f), prefix)
             for d, _, files in os.walk(prefix) for f in files}
    module = [f for f in found if f.endswith("mlt-7/libmltquorvandine.so")]
    check(len(module) == 1 and module[0].startswith("lib/"),
          "the module under lib/.../mlt-7/: %s" % sorted(found))
    check("share/mlt-7/quorvandine/transition_quorvandine.yml" in found, "the metadata installed")
    for name in ("quorvandine.xml", "frei0r_quorvandine.xml"):
        check("share/kdenlive/transitions/" + name in found, name + " installed for Kdenlive")


CASES = {
    "query": case_query,
    "positions": case_positions,
    "progress": case_progress,
    "reverse": case_reverse,
    "threads": case_threads,
    "consumer_threads": case_consumer_threads,
    "border": case_border,
    "kdenlive_mix": case_kdenlive_mix,
    "kdenlive_keyframes": case_kdenlive_keyframes,
    "kdenlive_description": case_kdenlive_description,
    "kdenlive_texts": case_kdenlive_texts,
    "install": case_install,
}

# The eased boxes by name, from the table the join tool is checked against
# too: automatic progress through each easing, the incoming clip's box at
# every frame (clip 1's pixels, by the clip bit of their blue byte).
def case_eased_boxes(tmp):
    import eased_boxes as eased
    w, h, n = eased.WIDTH, eased.HEIGHT, eased.FRAMES
    for name in eased.BOXES:
        got, _ = render(tmp, RGB, w, h, n, ["easing=" + name], name="eased")
        if got is None:
            continue
        found = [eased.bounding_box([f[3 * i + 2] >> 7 == 1 for i in range(w * h)], w, h)
                 for f in got]
        want = [None] + eased.boxes(name) + [(0, 0, w, h)]
        check(found == want, "easing=%s, %dx%d over %d frames: clip B's box (left, top, width, "
              "height) per frame %s, the table %s" % (name, w, h, n, found, want))


CASES["eased_boxes"] = case_eased_boxes

if __name__ == "__main__":
    if case != "install":
        need("melt")
        need("ffmpeg")
    run_case(case, CASES[case])
