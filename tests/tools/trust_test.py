"""quorvandine --engine krm loads and runs only files nobody else can change: TOOL.
An installed layout (PREFIX/bin/quorvandine, PREFIX/share/quorvandine/win32 with the
.krm, KRM32.dll and krm-host.exe) and a wine on PATH, in a tree whose folders from /
pass the rule. Each piece and each folder on the way to it is made, in turn,
writable by its group, writable by everyone, and owned by another user: the run is
refused with exit 2 and one line naming the file or folder and why, before anything
is run. Then what passes: the tree as it is, a folder that is sticky and open to
everyone but root's (as /tmp is), and pieces of the user's own. As root, and again
as an ordinary user (nobody) when setpriv can run a step as one."""
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile

import tooltest
from tooltest import check, finish, plant, put

tool = sys.argv[1]
ANOTHER = 4242  # a user who is neither root nor the runner
GROUP = 100     # the group the pieces are opened to


def passes(path):
    """The rule, written out: path and every folder up to / owned by root or us,
    writable by nobody else, a sticky folder of root's excepted."""
    path = os.path.realpath(path)
    while True:
        st = os.lstat(path)
        sticky_root = stat.S_ISDIR(st.st_mode) and st.st_mode & stat.S_ISVTX and st.st_uid == 0
        if st.st_uid not in (0, os.geteuid()) or (not sticky_root and st.st_mode & 0o022):
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def reachable(path):
    """Every folder up to / open to others' search: the runs as nobody must reach
    the tree (a checkout inside a mode-700 folder is not)."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def tree_base():
    for base in (os.environ.get("QV_TEST_TMP"), tempfile.gettempdir()):
        if base and passes(base) and (os.geteuid() != 0 or reachable(base)):
            top = tempfile.mkdtemp(prefix="trust-", dir=base)
            tooltest.workdirs.append(top)
            os.chmod(top, 0o755)
            return top
    return None


def name_of_user(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return "user %d" % uid


def group_name(gid):
    import grp
    try:
        return grp.getgrgid(gid).gr_name
    except KeyError:
        return str(gid)


top = tree_base()
if top is None:
    print("skipped: no temporary folder whose folders up to / pass the rule")
    sys.exit(77)

prefix = os.path.join(top, "usr")
pieces = os.path.join(prefix, "share", "quorvandine", "win32")
fakebin = os.path.join(top, "fakebin")
work = os.path.join(top, "work")
marker = os.path.join(work, "ran")
installed = os.path.join(prefix, "bin", "quorvandine")
os.makedirs(os.path.dirname(installed))
os.makedirs(pieces)
os.makedirs(work)
shutil.copy(tool, installed)
for name in ["Quorvandine.krm", "KRM32.dll", "krm-host.exe"]:
    put(os.path.join(pieces, name), b"a piece installed with the tool")
plant([fakebin], ["wine", "wineserver"], "#!/bin/sh\necho \"$0 $*\" >> %s\nexit 1\n" % marker)
# wine reached through a link: the folder of the real file counts too.
real_wine = os.path.join(top, "wine-real", "wine")
plant([os.path.dirname(real_wine)], ["wine"], "#!/bin/sh\necho \"$0 $*\" >> %s\nexit 1\n" % marker)
linkbin = os.path.join(top, "linkbin")
os.mkdir(linkbin)
os.symlink(real_wine, os.path.join(linkbin, "wine"))
for root, dirs, files in os.walk(top):
    for name in dirs:
        os.chmod(os.path.join(root, name), 0o755)

JOB = ["--engine", "krm", "--transition-only", "--frames", "3", "--size", "32x24", "--dump-raw", "out.raw"]
TARGETS = [os.path.join(pieces, "Quorvandine.krm"), os.path.join(pieces, "KRM32.dll"),
           os.path.join(pieces, "krm-host.exe"), os.path.join(fakebin, "wine"), os.path.join(fakebin, "wineserver"),
           pieces, os.path.dirname(pieces), os.path.join(prefix, "share"), prefix, fakebin, top]


def runner_command(as_nobody):
    if not as_nobody:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def run_tool(as_nobody, program=installed, extra=(), path=None):
    if os.path.exists(marker):
        os.remove(marker)
    env = dict(os.environ, PATH="%s:/usr/bin:/bin" % (path or fakebin), XDG_CACHE_HOME=os.path.join(work, "cache-nobody" if as_nobody else "cache"),
               HOME=work)
    result = subprocess.run(runner_command(as_nobody) + [program, *JOB, *extra], cwd=work, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    ran = open(marker).read().splitlines() if os.path.exists(marker) else []
    return result, ran


def refused(what, as_nobody, needle, **kwargs):
    result, ran = run_tool(as_nobody, **kwargs)
    lines = result.stderr.splitlines()
    check(result.returncode == 2 and len(lines) == 1 and needle in lines[0],
          "%s refused: exit 2, one line with %r: %d %r" % (what, needle, result.returncode, result.stderr))
    check(not ran, "%s nothing ran: %s" % (what, ran))
    check(not os.path.exists(os.path.join(work, "out.raw")), "%s no output" % what)


def accepted(what, as_nobody, **kwargs):
    result, ran = run_tool(as_nobody, **kwargs)
    serve = "%s/wine %s/krm-host.exe --serve %s/Quorvandine.krm" % (kwargs.get("path", fakebin), pieces, pieces)
    check(serve in ran, "%s the pieces ran under the wine on PATH: %s %r" % (what, ran, result.stderr))


def with_change(path, mode=None, owner=None, group=None):
    """Applies a mode or owner to path; returns the undo."""
    st = os.lstat(path)
    if mode is not None:
        os.chmod(path, mode)
    if owner is not None or group is not None:
        os.chown(path, st.st_uid if owner is None else owner, st.st_gid if group is None else group)
    return lambda: (os.chown(path, st.st_uid, st.st_gid), os.chmod(path, stat.S_IMODE(st.st_mode)))


def rows(as_nobody):
    me = "nobody" if as_nobody else "root"
    who = "[as %s]" % me
    if as_nobody:
        os.chown(work, 65534, 65534)
    accepted("%s the tree as it is" % who, as_nobody)
    for target in TARGETS:
        st = os.lstat(target)
        itself = not stat.S_ISDIR(st.st_mode)
        faults = [(dict(mode=stat.S_IMODE(st.st_mode) | 0o020), "writable by group %s" % group_name(st.st_gid)),
                  (dict(mode=stat.S_IMODE(st.st_mode) | 0o002), "writable by everyone")]
        if ROOT:
            faults.append((dict(mode=stat.S_IMODE(st.st_mode) | 0o020, group=GROUP),
                           "writable by group %s" % group_name(GROUP)))
            faults.append((dict(owner=ANOTHER), "owned by %s" % name_of_user(ANOTHER)))
        if ROOT and not as_nobody:
            faults.append((dict(owner=65534), "owned by nobody"))
        for change, reason in faults:
            undo = with_change(target, **change)
            # The piece itself ("X: writable by ...") or a folder on its way ("its folder X is ...").
            needle = (target + ": " + reason) if itself else ("its folder %s is %s" % (target, reason))
            refused("%s %s %s" % (who, os.path.relpath(target, top), reason), as_nobody, needle)
            undo()
    if not ROOT:
        return
    # A sticky folder open to everyone passes when root owns it, not when anyone else does.
    share = os.path.join(prefix, "share")
    undo = with_change(share, mode=0o1777, owner=0)
    accepted("%s share/ sticky and open to everyone, root's" % who, as_nobody)
    undo()
    sticky_owner = 65534 if as_nobody else ANOTHER
    undo = with_change(share, mode=0o1777, owner=sticky_owner)
    refused("%s share/ sticky and open to everyone, %s's" % (who, name_of_user(sticky_owner)), as_nobody,
            "its folder %s is" % share)
    undo()
    # Pieces of the runner's own pass.
    if as_nobody:
        undo = with_change(os.path.join(pieces, "KRM32.dll"), owner=65534)
        accepted("%s KRM32.dll the runner's own" % who, as_nobody)
        undo()
    # wine through a link: the folders of the link and of the real file are checked.
    for folder in (linkbin, os.path.dirname(real_wine)):
        undo = with_change(folder, mode=0o775, group=GROUP)
        refused("%s wine through a link, %s writable by its group" % (who, os.path.basename(folder)), as_nobody,
                "its folder %s is writable by group" % folder, path=linkbin)
        undo()
    accepted("%s wine through a link" % who, as_nobody, path=linkbin)
    # Given pieces are held to the same rule.
    given = os.path.join(top, "given.krm")
    shutil.copy(os.path.join(pieces, "Quorvandine.krm"), given)
    os.chmod(given, 0o664)
    refused("%s --krm writable by its group" % who, as_nobody, given + ": writable by group", extra=["--krm", given])
    os.remove(given)
    # Wine loads from its prefix too (its system32): once there, held to the same rule.
    wineprefix = os.path.join(work, "cache-nobody" if as_nobody else "cache", "quorvandine", "wine")
    system32 = os.path.join(wineprefix, "drive_c", "windows", "system32")
    os.makedirs(system32)
    accepted("%s the Wine prefix as wine makes it" % who, as_nobody)
    for folder in (wineprefix, system32):
        undo = with_change(folder, mode=0o775)
        refused("%s the Wine prefix's %s writable by its group" % (who, os.path.relpath(folder, wineprefix)),
                as_nobody, folder + ": writable by group")
        undo()
    shutil.rmtree(wineprefix)
    if as_nobody:
        os.chown(work, 0, 0)


ROOT = os.geteuid() == 0
rows(False)
if ROOT:
    if shutil.which("setpriv") and subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                   "true"]).returncode == 0:
        rows(True)
    else:
        print("skipped: the rows as an ordinary user (no setpriv to run a step as nobody)")
else:
    print("skipped: the rows that change owners, the sticky folders, links and given pieces, and the rows as "
          "another user (not running as root)")
finish()
