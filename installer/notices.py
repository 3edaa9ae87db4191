#!/usr/bin/env python3
"""Writes the third-party notices of landu.exe from what its link took.

landu.exe is one static program: besides the client's own code it holds parts
of the MinGW-w64 runtime, winpthreads (the thread library behind std::thread),
GCC's runtime libraries, and the route sets derived from the carriers' prefix
lists. Several of their licences (MIT/expat, BSD-3-clause, ZPL-2.1) ask that
their notice go with the program. This script reads the linker's map of
landu.exe (-Wl,-Map, cmake/Reproducible.cmake), finds each library the link
took a part of, and writes the notice of each from where the build machine
keeps it: the Debian package's copyright file (machine-readable, DEP-5) for
the MinGW-w64 parts, data/carriers/LICENSE for the route sets. A library the
table below does not know fails the build, naming it, so that nothing is
linked in without its notice.

Usage: notices.py LINK.map OUTPUT.txt
"""

import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
MINGW_COPYRIGHT = Path("/usr/share/doc/mingw-w64-i686-dev/copyright")

# Each component: its title, and where its notices come from: ("dep5", file,
# [Files patterns of that file's paragraphs]) or ("file", path) or ("text", …).
MINGW_RUNTIME = ("MinGW-w64 runtime (C runtime start-up, libmingwex, import libraries)",
                 ("dep5", MINGW_COPYRIGHT, ["*", "mingw-w64-crt/gdtoa/*", "mingw-w64-crt/gdtoa/qnan.c"]))
WINPTHREADS = ("winpthreads (MinGW-w64's POSIX threads for Windows)",
               ("dep5", MINGW_COPYRIGHT, ["mingw-w64-libraries/winpthreads/*",
                                          "mingw-w64-libraries/winpthreads/include/pthread.h"]))
GCC_RUNTIME = ("GCC runtime libraries (libstdc++, libgcc)",
               ("text", "Copyright (C) Free Software Foundation, Inc.\n"
                        "Licensed under the GNU General Public License, version 3 or later, with the\n"
                        "GCC Runtime Library Exception, version 3.1, under which a program compiled\n"
                        "with GCC may be distributed under terms of its own; no notice is required.\n"
                        "Named here so that the list of what landu.exe holds is complete.\n"))
ROUTE_SETS = ("Route sets (derived from the china-operator-ip prefix lists)",
              ("file", REPO / "data" / "carriers" / "LICENSE"))

# Archives and objects of the toolchain, by file name. Import libraries of
# Windows DLLs (libkernel32.a, …) are MinGW-w64's too.
TOOLCHAIN = {
    "libwinpthread.a": WINPTHREADS,
    "libpthread.a": WINPTHREADS,  # Debian's copy of libwinpthread.a, which -pthread links
    "libstdc++.a": GCC_RUNTIME,
    "libsupc++.a": GCC_RUNTIME,
    "libgcc.a": GCC_RUNTIME,
    "libgcc_eh.a": GCC_RUNTIME,
    "libssp.a": GCC_RUNTIME,
    "libssp_nonshared.a": GCC_RUNTIME,
    "crtbegin.o": GCC_RUNTIME,
    "crtend.o": GCC_RUNTIME,
    "libmingw32.a": MINGW_RUNTIME,
    "libmingwex.a": MINGW_RUNTIME,
    "libmsvcrt.a": MINGW_RUNTIME,
    "libmoldname.a": MINGW_RUNTIME,
    "crt2.o": MINGW_RUNTIME,
    "crt2u.o": MINGW_RUNTIME,
    "dllcrt2.o": MINGW_RUNTIME,
    **{f"lib{dll}.a": MINGW_RUNTIME for dll in (
        "advapi32", "comctl32", "comdlg32", "gdi32", "kernel32", "ole32", "oleaut32", "shell32",
        "user32", "uuid", "wbemuuid", "winspool", "ws2_32", "version", "crypt32", "iphlpapi",
        "rasapi32", "wininet", "dbghelp", "icmp", "ntdll", "psapi", "shlwapi", "winmm")},
}

# The client's own objects whose data derives from others' work.
DERIVED = {"route_sets_data.cpp.obj": ROUTE_SETS}


class NoticeError(Exception):
    pass


def linked_inputs(map_text):
    """(path, member) of every input the link used: archive members taken
    ("Archive member included…" lines: `lib.a(member.o)` at the start of a
    line) and the objects and archives it loaded (`LOAD path`)."""
    inputs = []
    for line in map_text.splitlines():
        member = re.match(r"^(\S+\.a)\((.+)\)$", line)
        if member:
            inputs.append((member.group(1), member.group(2)))
            continue
        load = re.match(r"^LOAD (\S+)$", line)
        if load:
            inputs.append((load.group(1), None))
    if not inputs:
        raise NoticeError("the link map lists no inputs (not a GNU ld map?)")
    return inputs


def components(inputs):
    """The components landu.exe holds parts of, in a fixed order. Inputs in
    the build tree (relative paths) are the client's own; from elsewhere only
    the toolchain's known files, and of an archive only when the link took a
    member of it."""
    found = {}
    for path, member in inputs:
        name = Path(path).name
        if member in DERIVED:
            found[DERIVED[member][0]] = DERIVED[member]
        if not path.startswith("/"):
            continue
        if name.endswith(".a") and member is None:
            continue  # searched, nothing taken
        if name not in TOOLCHAIN:
            raise NoticeError(f"{path}: linked into landu.exe, but installer/notices.py knows no "
                              "licence for it; add it to the table")
        found[TOOLCHAIN[name][0]] = TOOLCHAIN[name]
    order = [ROUTE_SETS[0], WINPTHREADS[0], MINGW_RUNTIME[0], GCC_RUNTIME[0]]
    return [found[title] for title in order if title in found]


def dep5_paragraphs(path):
    text = Path(path).read_text(encoding="utf-8")
    paragraphs = []
    for block in re.split(r"\n\s*\n", text):
        fields = {}
        key = None
        for line in block.splitlines():
            if line.startswith((" ", "\t")) and key:
                fields[key].append(line[1:] if line[1:] != "." else "")
            elif ":" in line:
                key, _, value = line.partition(":")
                fields[key] = [value.strip()]
        if fields:
            paragraphs.append(fields)
    return paragraphs


def dep5_notices(path, patterns):
    paragraphs = dep5_paragraphs(path)
    licences = {p["License"][0]: p["License"][1:] for p in paragraphs
                if "License" in p and "Files" not in p and len(p["License"]) > 1}
    out = []
    for pattern in patterns:
        paragraph = next((p for p in paragraphs if "Files" in p
                          and pattern in " ".join(p["Files"]).split()), None)
        if paragraph is None:
            raise NoticeError(f"{path}: no paragraph for {pattern}")
        name = paragraph["License"][0]
        body = paragraph["License"][1:] or licences.get(name)
        if not body:
            raise NoticeError(f"{path}: no text for the licence {name} ({pattern})")
        copyright_lines = [line.strip() for line in paragraph["Copyright"] if line.strip()]
        out.append("Files: " + " ".join(" ".join(paragraph["Files"]).split()) + "\n"
                   + "".join(f"Copyright: {line}\n" for line in copyright_lines)
                   + f"License: {name}\n\n" + "\n".join(body).strip("\n") + "\n")
    return "\n".join(out)


def notice_text(source):
    kind = source[0]
    if kind == "dep5":
        return dep5_notices(source[1], source[2])
    if kind == "file":
        return Path(source[1]).read_text(encoding="utf-8").strip("\n") + "\n"
    return source[1]


def notices(map_text):
    parts = ["岚渡 (landu.exe) third-party notices / 第三方许可声明\n\n"
             "landu.exe contains the following works of others, under the licences below.\n"]
    for title, source in components(linked_inputs(map_text)):
        parts.append("\n" + "=" * 78 + "\n" + title + "\n" + "=" * 78 + "\n\n" + notice_text(source))
    return "".join(parts)


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} LINK.map OUTPUT.txt", file=sys.stderr)
        return 2
    try:
        text = notices(Path(argv[1]).read_text(encoding="utf-8", errors="replace"))
    except (OSError, NoticeError) as e:
        print(f"notices: {e}", file=sys.stderr)
        return 1
    # Notepad on older Windows wants CRLF, and a byte order mark to read UTF-8.
    Path(argv[2]).write_bytes(b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
