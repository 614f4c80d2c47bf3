#!/usr/bin/env python3
"""The OBS transition's tests under an Xvfb of their own.

obs_test.py host HOST FILTER   runs the libobs test host's FILTER tests
obs_test.py gui PLUGIN_DIR     runs the real OBS GUI with the plug-in
                               installed for a user and checks that the
                               transition is listed
obs_test.py install BUILD HOST installs the build into a scratch prefix,
                               checks the layout Debian's OBS reads and
                               loads the installed module into libobs

Each case starts Xvfb on a free display (-displayfd) and stops it after.
Exit 77 (skipped) only where OBS's packages or Xvfb are missing.
"""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(why):
    print(f"SKIPPED: {why} (scripts/install-deps installs obs-studio, libobs-dev and xvfb)")
    sys.exit(SKIP)


def stop(proc, seconds):
    """Ends proc: asked first, killed if it has not ended after `seconds`."""
    proc.terminate()
    try:
        proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


@contextlib.contextmanager
def xvfb(size="1280x800x24"):
    """An Xvfb on a display number it picks itself; yields the DISPLAY."""
    if shutil.which("Xvfb") is None:
        skip("Xvfb is missing")
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    try:
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise SystemExit("Xvfb did not report its display")
        yield f":{number}"
    finally:
        stop(proc, 10)


def headless_env(display, home=None):
    env = dict(os.environ)
    env["DISPLAY"] = display
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    env.pop("WAYLAND_DISPLAY", None)
    if home is not None:
        env["HOME"] = home
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    return env


def host(binary, test_filter, extra=()):
    with xvfb() as display:
        proc = subprocess.run([binary, f"--gtest_filter={test_filter}", *extra],
                              env=headless_env(display), timeout=280)
    return proc.returncode


def install(build, binary):
    with tempfile.TemporaryDirectory(dir=os.environ.get("QV_TEST_TMP")) as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        arch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], text=True,
                              capture_output=True).stdout.strip() or "x86_64-linux-gnu"
        module = os.path.join(prefix, "lib", arch, "obs-plugins", "quorvandine-obs.so")
        data = os.path.join(prefix, "share", "obs", "obs-plugins", "quorvandine-obs")
        for path in (module, os.path.join(data, "quorvandine_transition.effect"),
                     os.path.join(data, "locale", "en-US.ini")):
            if not os.path.isfile(path):
                print(f"FAIL: {os.path.relpath(path, prefix)} is not installed")
                return 1
        print(f"installed: {os.path.relpath(module, prefix)} and {os.path.relpath(data, prefix)}/")
        env_module = {"QV_OBS_MODULE_FILE": module, "QV_OBS_MODULE_DATA": data}
        os.environ.update(env_module)
        return host(binary, "ObsProperties.*:ObsFrames.EasingAndReverse*")


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    case = sys.argv[1]
    if case == "host":
        sys.exit(host(sys.argv[2], sys.argv[3], sys.argv[4:]))
    if case == "install":
        sys.exit(install(sys.argv[2], sys.argv[3]))
    if case == "gui":
        import obs_gui
        sys.exit(obs_gui.run(sys.argv[2], xvfb, headless_env, skip, stop))
    raise SystemExit(f"obs_test.py: unknown case {case}")


if __name__ == "__main__":
    main()
