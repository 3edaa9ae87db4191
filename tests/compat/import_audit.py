#!/usr/bin/env python3
"""Checks that an exe loads on the oldest supported Windows.

Lists every DLL!routine the exe imports (its import table, read from the file
itself) and compares each with tests/compat/minimum_windows.tsv, the oldest
Windows each routine is documented for. Fails, naming them, on a routine that
is newer than the oldest supported system or missing from the table, and on a
PE header whose subsystem version that system's loader refuses.

    python3 tests/compat/import_audit.py build/release/win32/landu.exe
"""
from __future__ import annotations

import struct
import sys
from dataclasses import dataclass
from pathlib import Path

from pe_file import PeFile

TABLE = Path(__file__).with_name("minimum_windows.tsv")

# Each name's NT version, oldest first.
WINDOWS = {"2000": (5, 0), "XP": (5, 1), "Vista": (6, 0), "7": (6, 1), "8": (6, 2),
           "8.1": (6, 3), "10": (10, 0)}
OLDEST_SUPPORTED = "XP"
OLDEST_SUPPORTED_TEXT = "Windows XP SP3 and Server 2003"


def windows_name(name: str) -> str:
    return name if name in ("XP", "Vista") else f"Windows {name}"


@dataclass
class PeImage:
    imports: list[tuple[str, str]]    # (DLL as the exe names it, routine or "#ordinal")
    delay_imports: list[str]          # DLLs loaded through the delay-load table
    subsystem_version: tuple[int, int]
    os_version: tuple[int, int]


def read_pe(path: Path) -> PeImage:
    """The import table and versions of a 32-bit PE file."""
    pe = PeFile(path)
    data, offset = pe.data, pe.offset
    os_version = pe.version_field(40)
    subsystem_version = pe.version_field(48)
    import_rva = pe.directory(1)
    delay_rva = pe.directory(13)

    def text(rva: int) -> str:
        start = offset(rva)
        return data[start:data.index(b"\0", start)].decode("ascii")

    imports = []
    if import_rva:
        at = offset(import_rva)
        while True:
            lookup, _, _, name_rva, first_thunk = struct.unpack_from("<IIIII", data, at)
            if name_rva == 0:
                break
            dll = text(name_rva)
            thunk = offset(lookup or first_thunk)
            while (entry := struct.unpack_from("<I", data, thunk)[0]) != 0:
                routine = f"#{entry & 0xFFFF}" if entry & 0x80000000 else text(entry + 2)
                imports.append((dll, routine))
                thunk += 4
            at += 20
    delay_imports = []
    if delay_rva:
        at = offset(delay_rva)
        while (name_rva := struct.unpack_from("<I", data, at + 4)[0]) != 0:
            delay_imports.append(text(name_rva))
            at += 32
    return PeImage(imports, delay_imports, tuple(subsystem_version), tuple(os_version))


def read_table(path: Path = TABLE) -> dict[str, tuple[str, str]]:
    """DLL!routine (the DLL in lower case) -> (minimum, note)."""
    table = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) not in (2, 3) or "!" not in fields[0] or fields[1] not in WINDOWS:
            raise ValueError(f"{path}:{number}: expected DLL!routine, a minimum of "
                             f"{', '.join(WINDOWS)} and an optional note, tab-separated")
        dll, routine = fields[0].split("!", 1)
        key = f"{dll.lower()}!{routine}"
        if key in table:
            raise ValueError(f"{path}:{number}: {fields[0]} is listed twice")
        table[key] = (fields[1], fields[2] if len(fields) == 3 else "")
    return table


@dataclass
class Audit:
    failures: list[str]
    report: list[str]


def audit(image: PeImage, table: dict[str, tuple[str, str]],
          oldest: str = OLDEST_SUPPORTED) -> Audit:
    floor = WINDOWS[oldest]
    failures, report = [], []
    newer, unknown, from_xp = [], [], []
    for dll, routine in image.imports:
        name = f"{dll}!{routine}"
        row = table.get(f"{dll.lower()}!{routine}")
        if row is None:
            unknown.append(name)
        elif WINDOWS[row[0]] > floor:
            newer.append(f"{name} ({windows_name(row[0])})")
        elif WINDOWS[row[0]] > WINDOWS["2000"]:
            from_xp.append(name)
    if newer:
        failures.append(f"{len(newer)} imported routines are newer than {windows_name(oldest)}, "
                        "whose loader refuses the exe: " + ", ".join(newer) +
                        ". Look them up at run time instead.")
    if unknown:
        failures.append(f"{len(unknown)} imported routines are not in {TABLE.name}: " +
                        ", ".join(unknown) + ". Add each with the minimum from its page.")
    if image.delay_imports:
        failures.append("delay-loaded DLLs (searched for beside the exe): " +
                        ", ".join(image.delay_imports))
    if image.subsystem_version > floor or image.os_version > floor:
        failures.append(f"the PE header asks for subsystem {image.subsystem_version[0]}."
                        f"{image.subsystem_version[1]} and system {image.os_version[0]}."
                        f"{image.os_version[1]}; {windows_name(oldest)} is "
                        f"{floor[0]}.{floor[1]}")
    imported = {f"{dll.lower()}!{routine}" for dll, routine in image.imports}
    dlls = sorted({dll for dll, _ in image.imports}, key=str.lower)
    report.append(f"{len(image.imports)} imported routines from {len(dlls)} DLLs "
                  f"({', '.join(dlls)}); subsystem {image.subsystem_version[0]}."
                  f"{image.subsystem_version[1]}")
    report.append(f"oldest supported system: {OLDEST_SUPPORTED_TEXT if oldest == OLDEST_SUPPORTED else windows_name(oldest)}")
    report.append(f"Windows 2000: {len(from_xp)} of them are documented from XP only "
                  "(not proven there): " + ", ".join(from_xp))
    stale = sorted(key for key in table if key not in imported)
    if stale:
        report.append(f"rows no longer imported (remove them): {', '.join(stale)}")
    return Audit(failures, report)


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    result = audit(read_pe(Path(argv[1])), read_table())
    for line in result.report:
        print(f"import audit: {line}")
    for line in result.failures:
        print(f"import audit: FAILED: {line}", file=sys.stderr)
    return 1 if result.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
