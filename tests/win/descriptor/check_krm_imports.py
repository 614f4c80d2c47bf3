#!/usr/bin/env python3
"""What Quorvandine.krm asks of the system, read from its PE file on Linux.

    check_krm_imports.py PATH/Quorvandine.krm

Every import must be on the allow-list below, each with the reason the module
needs it; every one of them is in Windows XP's KERNEL32, USER32 and msvcrt.
A new import fails until someone adds it here and says why. None of them
makes, steers or suspends a thread: the pool the module may use when its
host's process asks for threads is looked up at run time, never imported.
Also checks the header names the Windows those imports allow (XP, 5.1),
there is no thread-local storage (whose callbacks would run on every thread
of the host), and no static constructor (the module has no C run-time
start-up to run one). Prints every problem found
and exits 1 if there was one.
"""
import struct
import sys

try:
    import pefile
except ImportError:
    print("check_krm_imports.py: python3-pefile is missing (scripts/install-deps installs it)")
    sys.exit(1)

from pe_script import read_pe, report

# One line an import: why the module needs it.
ALLOWED = {
    "kernel32.dll": {
        "GetEnvironmentVariableA": "reads QUORVANDINE_THREADS, once per process",
        "GetModuleHandleA": "finds KERNEL32 to look up the thread pool's calls, which XP lacks",
        "GetProcAddress": "looks up the thread pool's calls and the affinity query at run time",
        "GetCurrentProcess": "names this process to the affinity query of QUORVANDINE_THREADS=auto",
        "GetSystemInfo": "counts the processors for QUORVANDINE_THREADS=auto without the query",
        "GlobalAlloc": "scratch memory for decorated frames and overlapping clips",
        "GlobalLock": "addresses the scratch memory",
        "GlobalUnlock": "releases the scratch memory's lock",
        "GlobalFree": "frees the scratch memory before the call returns",
        "QueryPerformanceFrequency": "times the short wait for the pool's callbacks (threads only)",
        "QueryPerformanceCounter": "times the short wait for the pool's callbacks (threads only)",
    },
    "user32.dll": {
        "LoadStringA": "reads the effect's name, group and description from the string table",
    },
    "msvcrt.dll": {
        "memcpy": "copies rows; the compiler also emits calls to it for block copies",
        "memset": "the compiler emits calls to it for zeroing blocks",
    },
}
KRM32_ORDINALS = {
    12: "the host library's mask routine, for decorated frames",
    14: "the host library's merge routine, for decorated frames",
}

# The smallest Windows whose system DLLs have every import above: XP.
OS_VERSION = (5, 1)
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2

problems = []


def check(ok, what):
    if not ok:
        problems.append(what)
    return ok


def text(b):
    return b.decode("ascii", "replace") if isinstance(b, bytes) else str(b)


def check_imports(pe):
    seen = set()
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = text(entry.dll).lower()
        for imp in entry.imports:
            if dll == "krm32.dll":
                ok = imp.name is None and imp.ordinal in KRM32_ORDINALS
                check(ok, "KRM32.dll import %s is not one of the host's two routines"
                      % (text(imp.name) if imp.name else "#%d" % imp.ordinal))
                seen.add((dll, imp.ordinal))
                continue
            name = text(imp.name) if imp.name else "#%d" % imp.ordinal
            check(name in ALLOWED.get(dll, {}),
                  "imports %s from %s, which the allow-list does not explain" % (name, dll))
            seen.add((dll, name))
    for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        check(False, "delay-load import from %s" % text(entry.dll))
    for ordinal in KRM32_ORDINALS:
        check(("krm32.dll", ordinal) in seen, "KRM32.dll ordinal %d is not imported" % ordinal)
    # An entry nobody imports any more is a stale sentence: say so.
    for dll, names in ALLOWED.items():
        for name in names:
            check((dll, name) in seen, "%s!%s is on the allow-list but not imported" % (dll, name))


def check_header(pe):
    opt = pe.OPTIONAL_HEADER
    os_version = (opt.MajorOperatingSystemVersion, opt.MinorOperatingSystemVersion)
    check(os_version == OS_VERSION, "operating system version %d.%d, expected %d.%d"
          % (os_version + OS_VERSION))
    sub_version = (opt.MajorSubsystemVersion, opt.MinorSubsystemVersion)
    check(sub_version == OS_VERSION, "subsystem version %d.%d, expected %d.%d"
          % (sub_version + OS_VERSION))
    check(opt.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI,
          "subsystem %d, expected 2 (Windows GUI, as the editor that loads it)" % opt.Subsystem)
    tls = opt.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]]
    check(tls.Size == 0, "the module has thread-local storage (callbacks on every host thread)")
    check(opt.AddressOfEntryPoint != 0, "no entry point: DllMain would never see process attach")


def coff_symbol(pe, data, wanted):
    """The RVA of the COFF symbol `wanted`, None when the file has no such symbol."""
    table = pe.FILE_HEADER.PointerToSymbolTable
    count = pe.FILE_HEADER.NumberOfSymbols
    strings = table + 18 * count
    i = 0
    while i < count:
        raw = data[table + 18 * i: table + 18 * i + 18]
        name, value, section, _, _, aux = struct.unpack("<8sIhHBB", raw)
        if name[:4] == b"\0\0\0\0":
            start = strings + struct.unpack("<I", name[4:])[0]
            name = data[start:data.index(b"\0", start)]
        else:
            name = name.rstrip(b"\0")
        if name == wanted and section > 0:
            return pe.sections[section - 1].VirtualAddress + value
        i += 1 + aux
    return None


def check_constructors(pe, data):
    # The module has its own entry and no C run-time start-up: nothing would
    # run a static constructor, so the constructor list must be empty
    # (-1, then the terminating 0).
    rva = coff_symbol(pe, data, b"___CTOR_LIST__")
    if not check(rva is not None, "no symbol table to find the constructor list in"):
        return
    words = [pe.get_dword_at_rva(rva), pe.get_dword_at_rva(rva + 4)]
    check(words == [0xFFFFFFFF, 0], "the module has static constructors, which nothing runs")


def main():
    opened = read_pe("check_krm_imports.py")
    if opened is None:
        return 1
    path, pe = opened
    check_imports(pe)
    check_header(pe)
    with open(path, "rb") as f:
        check_constructors(pe, f.read())
    return report(path, problems, lambda: "imports %d calls, each on the allow-list" %
                  sum(len(e.imports) for e in pe.DIRECTORY_ENTRY_IMPORT))


if __name__ == "__main__":
    sys.exit(main())
