"""quorvandine.so in real frei0r hosts: MLT's melt and GStreamer's
gst-launch-1.0, with FREI0R_PATH pointing at the build's plug-in directory,
their frames checked against our renderer on the same input pixels by
frei0r_frame_check. Also the shared object's exports and `cmake --install`.

usage: real_hosts_test.py CASE PLUGIN FRAME_CHECK BUILD_DIR
Exit status 0 when every check passes, 1 when one fails, 77 when the host
program is not installed."""
import filecmp
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_run import (check, ffmpeg, headless, need, run, run_case, run_melt,  # noqa: E402
                      write_profile)

case, plugin, frame_check_program, build_dir = sys.argv[1:5]
plugin_dir = os.path.dirname(plugin)


def host_env(tmp):
    env = dict(os.environ)
    env["FREI0R_PATH"] = plugin_dir
    # A registry of this run's own, so that no cached scan hides the plug-in.
    env["GST_REGISTRY"] = os.path.join(tmp, "gst-registry.bin")
    env["GST_REGISTRY_FORK"] = "no"
    return headless(env)


def to_raw(path, raw, frames=None):
    """Decodes a file (its first `frames` frames) to raw RGBA frames, no
    conversion where it is RGBA."""
    limit = ["-frames:v", str(frames)] if frames else []
    ffmpeg("-i", path, *limit, "-f", "rawvideo", "-pix_fmt", "rgba", raw)


def frame_check(*args):
    status, out, err = run([frame_check_program, *args])
    print(out.strip())
    return check(status == 0, "frames %s: %s" % (" ".join(str(a) for a in args),
                                                 (out + err).strip()[-600:]))


def case_exports(tmp):
    need("nm")
    status, out, _ = run(["nm", "-D", "--defined-only", plugin])
    names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
    want = sorted(["f0r_init", "f0r_deinit", "f0r_get_plugin_info", "f0r_get_param_info",
                   "f0r_construct", "f0r_destruct", "f0r_set_param_value",
                   "f0r_get_param_value", "f0r_update", "f0r_update2"])
    check(status == 0 and names == want,
          "the plug-in exports the frei0r entry points and nothing else: %s" % names)


def case_install(tmp):
    prefix = os.path.join(tmp, "prefix")
    status, out, err = run(["cmake", "--install", build_dir, "--prefix", prefix])
    check(status == 0, "cmake --install: %s" % (out + err))
    installed = os.path.join(prefix, "lib", "frei0r-1", "quorvandine.so")
    check(os.path.isfile(installed) and filecmp.cmp(installed, plugin, shallow=False),
          "quorvandine.so installed in lib/frei0r-1/ under the prefix")


def case_melt_query(tmp):
    need("melt")
    env = host_env(tmp)
    status, out, err = run(["melt", "-query", "transitions"], env)
    check(status == 0 and "frei0r.quorvandine" in out,
          "melt -query transitions lists frei0r.quorvandine")
    status, out, err = run(["melt", "-query", "transition=frei0r.quorvandine"], env)
    check(status == 0, "melt -query transition=frei0r.quorvandine: %s" % err)
    for name in ("progress", "direction", "border", "style", "color"):
        check("title: %s" % name in out, "melt sees parameter %s" % name)
    check("type: transition" in out, "melt sees a transition")


# Two generated clips, different patterns, at sizes with odd widths, the
# second with an alpha that changes across the picture. The
# files hold two frames more than are used: a container without a duration
# has its length estimated, sometimes a frame short.
def make_clips(tmp, width, height, frames):
    size = "%dx%d" % (width, height)
    clips = []
    alpha = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(7*X+3*Y,256)'"
    for name, source in (("a", "testsrc=size=%s:rate=25" % size),
                         ("b", "mandelbrot=size=%s:rate=25,%s" % (size, alpha))):
        path = os.path.join(tmp, "%s_%s.nut" % (name, size))
        ffmpeg("-f", "lavfi", "-i", source, "-frames:v", str(frames + 2), "-pix_fmt", "rgba",
               "-c:v", "rawvideo", path)
        raw = path + ".rgba"
        to_raw(path, raw, frames)
        clips.append((path, raw))
    return clips


def case_melt_join(tmp):
    need("melt")
    need("ffmpeg")
    env = host_env(tmp)
    length, mix = 10, 6
    runs = [
        (322, 180, "grow", None),
        (322, 180, "shrink", None),
        (97, 61, "grow", None),
        (97, 61, "shrink", ("3", "soft", "ff2080")),
        (160, 90, "grow", ("2", "border", "10c0f0")),
        (160, 90, "shrink", ("4", "shadow", "000000")),
    ]
    for width, height, direction, decoration in runs:
        (a, a_raw), (b, b_raw) = make_clips(tmp, width, height, length)
        out = os.path.join(tmp, "melt_%dx%d_%s.nut" % (width, height, direction))
        args = ["melt", "-profile", write_profile(tmp, width, height, 709),
                a, "in=0", "out=%d" % (length - 1), b, "in=0", "out=%d" % (length - 1),
                "-mix", str(mix), "-mixer", "frei0r.quorvandine", "progress=0=0;-1=1",
                "direction=" + direction]
        extra = []
        if decoration:
            border, style, colour = decoration
            args += ["border=" + border, "style=" + style, "color=#" + colour]
            extra = [border, style, colour]
        args += ["-consumer", "avformat:" + out, "vcodec=rawvideo", "pix_fmt=rgba", "an=1",
                 "real_time=0", "-silent"]
        status, _, err = run_melt(args, out, env)
        if not check(status == 0 and os.path.isfile(out),
                     "melt join %dx%d %s: %s" % (width, height, direction, err[-400:])):
            continue
        out_raw = out + ".rgba"
        to_raw(out, out_raw)
        frame_check(width, height, a_raw, b_raw, out_raw, "join", mix, direction, *extra)


# MLT's threads=N on a frei0r transition builds one instance at height / N
# and calls it for the N strips of a frame at once. With a ring every call
# needs scratch memory: shared between the strips, run after run would give
# other bytes. Each strip also gets a box of its own (which is why MLT users
# are pointed at the native transition): the frames are checked against
# the renderer strip by strip.
def case_melt_threads(tmp):
    need("melt")
    need("ffmpeg")
    env = host_env(tmp)
    width, height, length, strips = 640, 360, 12, 4
    (a, a_raw), (b, b_raw) = make_clips(tmp, width, height, length)
    outputs = []
    for attempt in range(3):
        out = os.path.join(tmp, "threads_%d.nut" % attempt)
        args = ["melt", "-profile", write_profile(tmp, width, height, 709),
                a, "in=0", "out=%d" % (length - 1), b, "in=0", "out=%d" % (length - 1),
                "-mix", str(length), "-mixer", "frei0r.quorvandine", "progress=0=0;-1=1",
                "threads=%d" % strips, "border=6", "style=soft", "color=#ff2080",
                "-consumer", "avformat:" + out, "vcodec=rawvideo", "pix_fmt=rgba", "an=1",
                "real_time=0", "-silent"]
        status, _, err = run_melt(args, out, env)
        if not check(status == 0 and os.path.isfile(out), "melt threads=%d: %s" %
                     (strips, err[-400:])):
            return
        raw = out + ".rgba"
        to_raw(out, raw)
        with open(raw, "rb") as f:
            outputs.append(f.read())
    for attempt in (1, 2):
        check(outputs[attempt] == outputs[0],
              "threads=%d, run %d gives the bytes of run 1" % (strips, attempt + 1))
    frame_check(width, height, a_raw, b_raw, raw, "join", length, "grow", "6", "soft", "ff2080",
                "strips", strips)


def case_gst_inspect(tmp):
    need("gst-inspect-1.0")
    status, out, err = run(["gst-inspect-1.0", "frei0r-mixer-quorvandine"], host_env(tmp))
    check(status == 0, "gst-inspect-1.0 frei0r-mixer-quorvandine: %s" % err[-400:])
    for prop in ("progress", "direction", "border", "style", "color-r", "color-g", "color-b",
                 "sink_0", "sink_1"):
        check(prop in out, "gst-inspect-1.0 shows %s" % prop)


def case_gst_mix(tmp):
    need("gst-launch-1.0")
    env = host_env(tmp)
    frames = 3
    runs = [
        (322, 180, "grow", "0.0", None),
        (322, 180, "grow", "0.3", None),
        (322, 180, "shrink", "0.5", None),
        (322, 180, "shrink", "1.0", None),
        (99, 57, "grow", "0.61", None),
        (99, 57, "shrink", "0.25", None),
        # GStreamer's frei0r elements take doubles from 0 to 1 only: a ring
        # of one pixel.
        (200, 120, "grow", "0.45", ("1", "soft", "f08010")),
        (200, 120, "shrink", "0.45", ("1", "border", "00ff00")),
    ]
    patterns = ("smpte", "zone-plate kx2=20 ky2=20 kt=1")
    for width, height, direction, progress, decoration in runs:
        caps = "video/x-raw,format=RGBA,width=%d,height=%d,framerate=25/1" % (width, height)
        sources = ["videotestsrc pattern=%s num-buffers=%d ! %s" % (p, frames, caps)
                   for p in patterns]
        raws = []
        for i, src in enumerate(sources):
            raw = os.path.join(tmp, "gst_in%d_%dx%d.rgba" % (i, width, height))
            status, _, err = run(["gst-launch-1.0", "-q", *src.split(), "!", "filesink",
                                  "location=" + raw], env)
            check(status == 0, "gst-launch-1.0 source %s: %s" % (src, err[-300:]))
            raws.append(raw)
        out = os.path.join(tmp, "gst_%dx%d_%s_%s.rgba" % (width, height, direction, progress))
        mixer = ["frei0r-mixer-quorvandine", "name=mix", "progress=" + progress,
                 "direction=" + direction]
        extra = []
        if decoration:
            border, style, colour = decoration
            rgb = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
            mixer += ["border=" + border, "style=" + style,
                      "color-r=%r" % (rgb[0] / 255.0), "color-g=%r" % (rgb[1] / 255.0),
                      "color-b=%r" % (rgb[2] / 255.0)]
            extra = [border, style, colour]
        pipeline = (mixer + ["!", "filesink", "location=" + out] +
                    sources[0].split() + ["!", "mix.sink_0"] +
                    sources[1].split() + ["!", "mix.sink_1"])
        status, _, err = run(["gst-launch-1.0", "-q", *pipeline], env)
        if not check(status == 0 and os.path.isfile(out),
                     "gst-launch-1.0 mix %s: %s" % (" ".join(pipeline), err[-400:])):
            continue
        frame_check(width, height, raws[0], raws[1], out, "mix", progress, direction, *extra)


CASES = {
    "exports": case_exports,
    "install": case_install,
    "melt_query": case_melt_query,
    "melt_join": case_melt_join,
    "melt_threads": case_melt_threads,
    "gst_inspect": case_gst_inspect,
    "gst_mix": case_gst_mix,
}

if __name__ == "__main__":
    run_case(case, CASES[case])
