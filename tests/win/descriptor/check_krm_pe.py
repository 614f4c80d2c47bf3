#!/usr/bin/env python3
"""Reads Quorvandine.krm as a host's loader would see it, from Linux.

    check_krm_pe.py PATH/Quorvandine.krm

Checks: a PE32 i386 DLL; exactly two exports, ordinal 1 krDLLApplyEffect and
ordinal 2 krDLLGetEffInfo, with the export DLL name "Quorvandine.krm";
imports only from Windows system DLLs, plus KRM32.dll by ordinals 12 and 14
only; one string table (IDs 101 to 103) and one version resource, both in
language 1033, with the version strings in their fixed order. Prints every
problem found and exits 1 if there was one.
"""
import os
import struct
import sys

try:
    import pefile
except ImportError:
    print("check_krm_pe.py: python3-pefile is missing (scripts/install-deps installs it)")
    sys.exit(1)

from pe_script import read_pe, report

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_DLL = 0x2000
PE32_MAGIC = 0x10B
RT_STRING = 6
RT_VERSION = 16
LANG_EN_US = 1033

# DLLs every Windows installation has; nothing of the compiler's run-time.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll"}

EXPORTS = [(1, "krDLLApplyEffect"), (2, "krDLLGetEffInfo")]
KRM32_ORDINALS = {12, 14}

STRINGS = {
    101: "Quorvandine",
    102: "Stretch",
    103: "Vb grows into the frame in a rectangle that starts from the center.",
}

FIXED = [
    ("Signature", 0xFEEF04BD),
    ("FileVersionMS", 0x00020000),
    ("FileVersionLS", 0),
    ("ProductVersionMS", 0x00020000),
    ("ProductVersionLS", 0),
    ("FileFlagsMask", 0x3F),
    ("FileFlags", 0),
    ("FileOS", 0x00010001),
    ("FileType", 2),
    ("FileSubtype", 0),
    ("FileDateMS", 0),
    ("FileDateLS", 0),
]

VERSION_KEYS = ["CompanyName", "FileDescription", "FileVersion", "InternalName",
                "OriginalFilename", "ProductName", "ProductVersion"]
VERSION_VALUES = {"FileDescription": "effect plug-in DLL", "FileVersion": "2.0",
                  "ProductVersion": "2.0"}

problems = []


def check(ok, what):
    if not ok:
        problems.append(what)


def text(b):
    return b.decode("ascii", "replace") if isinstance(b, bytes) else str(b)


def check_headers(pe):
    check(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_I386,
          "machine is 0x%X, not i386" % pe.FILE_HEADER.Machine)
    check(pe.OPTIONAL_HEADER.Magic == PE32_MAGIC, "not a PE32 image")
    check(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL, "not marked as a DLL")


def check_exports(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        check(False, "no export table")
        return
    exp = pe.DIRECTORY_ENTRY_EXPORT
    check(text(exp.name) == "Quorvandine.krm",
          "export DLL name is %r, not 'Quorvandine.krm'" % text(exp.name))
    got = sorted((s.ordinal, text(s.name) if s.name else None) for s in exp.symbols)
    check(got == EXPORTS, "exports are %r, expected %r" % (got, EXPORTS))
    for s in exp.symbols:
        check(s.forwarder is None, "export %r is forwarded" % s.name)


def check_imports(pe):
    seen_krm32 = set()
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = text(entry.dll)
        if dll.lower() == "krm32.dll":
            for imp in entry.imports:
                check(imp.name is None and imp.import_by_ordinal,
                      "KRM32.dll import by name %r" % text(imp.name))
                seen_krm32.add(imp.ordinal)
        else:
            check(dll.lower() in SYSTEM_DLLS, "import from %s, which is not a system DLL" % dll)
    check(seen_krm32 == KRM32_ORDINALS,
          "KRM32.dll ordinals %r, expected %r" % (sorted(seen_krm32), sorted(KRM32_ORDINALS)))
    for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        check(False, "delay-load import from %s" % text(entry.dll))


def resource_types(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return {}
    return {t.id: t for t in pe.DIRECTORY_ENTRY_RESOURCE.entries}


def languages(name_entry):
    return [lang.id for lang in name_entry.directory.entries]


def string_block(pe, lang_entry):
    """The sixteen strings of one block: each a UTF-16 length and that many units."""
    data = pe.get_data(lang_entry.data.struct.OffsetToData, lang_entry.data.struct.Size)
    strings, pos = [], 0
    for _ in range(16):
        if pos + 2 > len(data):
            strings.append(None)
            continue
        (n,) = struct.unpack_from("<H", data, pos)
        pos += 2
        strings.append(data[pos:pos + 2 * n].decode("utf-16-le", "replace"))
        pos += 2 * n
    return strings


def check_resources(pe, path):
    types = resource_types(pe)
    check(sorted(types) == [RT_STRING, RT_VERSION],
          "resource types %r, expected one string table and one version resource"
          % sorted(k for k in types if k is not None))

    if RT_STRING in types:
        blocks = {e.id: e for e in types[RT_STRING].directory.entries}
        check(sorted(blocks) == [101 // 16 + 1], "string blocks %r, expected [7]" % sorted(blocks))
        if 7 in blocks:
            langs = languages(blocks[7])
            check(langs == [LANG_EN_US], "string block 7 in languages %r, not [1033]" % langs)
            strings = string_block(pe, blocks[7].directory.entries[0])
            for i, s in enumerate(strings):
                sid = 96 + i
                want = STRINGS.get(sid, "")
                check(s == want, "string %d is %r, expected %r" % (sid, s, want))

    if RT_VERSION in types:
        entries = types[RT_VERSION].directory.entries
        check([e.id for e in entries] == [1], "version resource IDs %r, expected [1]"
              % [e.id for e in entries])
        if entries:
            langs = languages(entries[0])
            check(langs == [LANG_EN_US], "version resource in languages %r, not [1033]" % langs)
        check_version(pe, path)


def check_version(pe, path):
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        check(False, "no fixed version part")
        return
    for field, want in FIXED:
        got = getattr(fixed[0], field)
        check(got == want, "version %s is 0x%X, expected 0x%X" % (field, got, want))

    string_tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            string_tables.extend(info.StringTable)
        elif info.Key == b"VarFileInfo":
            translations.extend(v.entry for v in info.Var)
    check([text(t.LangID) for t in string_tables] == ["040904E4"],
          "StringFileInfo blocks %r, expected ['040904E4']"
          % [text(t.LangID) for t in string_tables])
    if string_tables:
        values = [(text(k), text(v)) for k, v in string_tables[0].entries.items()]
        keys = [k for k, _ in values]
        check(keys == VERSION_KEYS,
              "version strings in order %r, expected %r" % (keys, VERSION_KEYS))
        values = dict(values)
        for key, want in VERSION_VALUES.items():
            check(values.get(key) == want,
                  "version %s is %r, expected %r" % (key, values.get(key), want))
        original = os.path.basename(path).upper()
        check(values.get("OriginalFilename") == original,
              "OriginalFilename is %r, expected %r" % (values.get("OriginalFilename"), original))
        for key in ("CompanyName", "InternalName", "ProductName"):
            check(bool(values.get(key)), "version %s is empty" % key)
    got = [{text(k): v for k, v in t.items()} for t in translations]
    check(got == [{"Translation": "0x0409 0x04e4"}],
          "translation %r, expected 0x0409 / 1252" % got)


def main():
    opened = read_pe("check_krm_pe.py")
    if opened is None:
        return 1
    path, pe = opened
    check_headers(pe)
    check_exports(pe)
    check_imports(pe)
    check_resources(pe, path)
    return report(path, problems, lambda: "PE structure as a host expects")


if __name__ == "__main__":
    sys.exit(main())
