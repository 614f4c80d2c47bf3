"""What the scripts that time whole programs share: one run under /usr/bin/time -v,
the summary of such runs, the frames of an output, the load before the runs, and
the section of PERFORMANCE.md a script writes (the rest left as it is)."""
import os
import re
import statistics
import subprocess
import sys


def timed(args):
    """Wall seconds and peak resident kilobytes of one run; a failed run ends the script."""
    result = subprocess.run(["/usr/bin/time", "-v", *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0:
        script = os.path.basename(sys.argv[0])
        sys.exit("%s: %s failed:\n%s" % (script, " ".join(args), result.stderr[-2000:]))
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", result.stderr)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    return seconds, int(rss.group(1))


def made(path, ffmpeg_args):
    """path, made once by ffmpeg with these arguments (its output last), whole or not at all."""
    if not os.path.exists(path):
        tmp = path + ".part.mp4"
        subprocess.run(["ffmpeg", "-v", "error", "-y", *ffmpeg_args, tmp], check=True)
        os.rename(tmp, path)
    return path


GENERATORS = ["testsrc2", "mandelbrot", "smptebars", "rgbtestsrc", "testsrc", "smptehdbars", "cellauto", "life",
              "yuvtestsrc", "pal100bars"]


def generated_clip(work, k, seconds):
    """Clip k of the joins' benches, made once in work: a 1920x1080 30 fps H.264 generator (every
    other one mirrored, so no two are alike) of `seconds` with its own 48 kHz stereo AAC tone."""
    source = GENERATORS[k % len(GENERATORS)] + "=size=1920x1080:rate=30"
    flip = ",hflip" if k >= len(GENERATORS) else ""
    return made(os.path.join(work, "clip%02d.mp4" % k), [
        "-f", "lavfi", "-i", source, "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=48000" % (220 + 110 * k),
        "-ac", "2", "-t", str(seconds), "-vf", "format=yuv420p" + flip, "-c:v", "libx264", "-preset", "veryfast",
        "-crf", "26", "-c:a", "aac"])


def summary(runs):
    """The median wall seconds and the largest peak kilobytes of timed() runs."""
    return statistics.median(t for t, _ in runs), max(m for _, m in runs)


def frames(path, count=False):
    """An output's video frames as ffprobe gives them: the stream's own count, or with count
    the frames it decodes."""
    args = ["-count_frames", "-show_entries", "stream=nb_read_frames"] if count else [
        "-show_entries", "stream=nb_frames"]
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", *args, "-of", "csv=p=0", path],
                         capture_output=True, text=True)
    return out.stdout.strip()


def load():
    """The load averages over 1, 5 and 15 minutes."""
    return " ".join(open("/proc/loadavg").read().split()[:3])


def write_section(report, heading, section):
    """Puts section (starting with heading) in place of the old one, or at the end."""
    text = open(report).read() if os.path.exists(report) else "# Performance\n"
    start = text.find(heading)
    if start >= 0:
        end = text.find("\n## ", start + len(heading))
        rest = text[end + 1:] if end >= 0 else ""
        text = text[:start] + section.rstrip("\n") + ("\n\n" + rest if rest else "\n")
    else:
        text = text.rstrip("\n") + "\n\n" + section.rstrip("\n") + "\n"
    open(report, "w").write(text)
