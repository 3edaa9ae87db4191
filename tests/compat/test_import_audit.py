"""The import audit: the Release landu.exe against the table of minimum Windows
versions, and the audit itself on small programs built here with known imports."""
import os
import re
import subprocess
from pathlib import Path

import pytest

import import_audit
from import_audit import audit, read_pe, read_table

ROOT = Path(__file__).resolve().parents[2]
RELEASE_EXE = Path(os.environ.get("LANDU_RELEASE_EXE", ROOT / "build/release/win32/landu.exe"))
CC = "i686-w64-mingw32-gcc-posix"  # the compiler of cmake/mingw-i686.cmake


@pytest.fixture(scope="module")
def release_exe():
    assert RELEASE_EXE.is_file(), f"{RELEASE_EXE} missing: scripts/package.sh builds it"
    return RELEASE_EXE


def test_the_release_exe_imports_nothing_newer_than_the_oldest_supported_system(release_exe):
    result = audit(read_pe(release_exe), read_table())
    assert result.failures == []
    assert "oldest supported system: Windows XP SP3 and Server 2003" in result.report


def test_the_import_table_reads_as_objdump_reads_it(release_exe):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(release_exe)], check=True,
                          capture_output=True, text=True).stdout
    expected, dll = [], None
    for line in dump.splitlines():
        if m := re.match(r"\s*DLL Name: (\S+)", line):
            dll = m.group(1)
        elif dll and (m := re.match(r"\t[0-9a-f]+\t +\d+ +(\S+)$", line)):
            expected.append((dll, m.group(1)))
        elif line.startswith("The Export Tables") or line.startswith("PE File Base Relocations"):
            dll = None
    assert read_pe(release_exe).imports == expected


PROGRAM = """
#include <windows.h>
int main(void) { %s; return 0; }
"""


def build(tmp_path, name, call, *link):
    source = tmp_path / f"{name}.c"
    source.write_text(PROGRAM % call)
    exe = tmp_path / f"{name}.exe"
    subprocess.run([CC, "-O0", "-D_WIN32_WINNT=0x0601", str(source), "-o", str(exe), *link],
                   check=True)
    return exe


# (name, what main calls, link options, what the audit must say, table rows added)
CASES = [
    ("vista", "GetTickCount64()", [],
     "newer than XP, whose loader refuses the exe: KERNEL32.dll!GetTickCount64 (Vista)",
     {"kernel32.dll!GetTickCount64": ("Vista", "")}),
    ("unlisted", "GetNativeSystemInfo(0)", [],
     "not in minimum_windows.tsv: KERNEL32.dll!GetNativeSystemInfo", {}),
    ("subsystem", "GetTickCount()", ["-Wl,--major-subsystem-version,6",
                                     "-Wl,--minor-subsystem-version,0"],
     "the PE header asks for subsystem 6.0", {}),
]


@pytest.mark.parametrize("name,call,link,expected,rows", CASES, ids=[c[0] for c in CASES])
def test_an_exe_the_oldest_system_cannot_load_fails_with_the_names(tmp_path, name, call, link,
                                                                    expected, rows):
    image = read_pe(build(tmp_path, name, call, *link))
    # The C runtime's startup imports are landu.exe's too, or listed here.
    table = read_table()
    table.update({f"{dll.lower()}!{routine}": ("2000", "") for dll, routine in image.imports
                  if dll.lower() == "msvcrt.dll"})
    table.update(rows)
    failures = " ".join(audit(image, table).failures)
    assert expected in failures


def test_the_same_exe_passes_where_its_routines_are_old_enough(tmp_path):
    image = read_pe(build(tmp_path, "old", "GetTickCount()"))
    table = {f"{dll.lower()}!{routine}": ("2000", "") for dll, routine in image.imports}
    result = audit(image, table)
    assert result.failures == []
    assert any(line.startswith("Windows 2000: 0 of them") for line in result.report)


@pytest.mark.parametrize("line", [
    "KERNEL32.dll!GetTickCount",                # no minimum
    "KERNEL32.dll!GetTickCount\t95",            # not a version the table knows
    "GetTickCount\tXP",                         # no DLL
    "KERNEL32.dll!GetTickCount\tXP\tnote\textra",
])
def test_a_malformed_row_is_refused_with_its_line(tmp_path, line):
    table = tmp_path / "table.tsv"
    table.write_text(f"# header\n{line}\n")
    with pytest.raises(ValueError, match=r"table.tsv:2:"):
        read_table(table)


def test_a_routine_listed_twice_is_refused(tmp_path):
    table = tmp_path / "table.tsv"
    table.write_text("KERNEL32.dll!Sleep\tXP\nkernel32.dll!Sleep\t2000\n")
    with pytest.raises(ValueError, match="listed twice"):
        read_table(table)


def test_the_command_names_the_failures_and_exits_1(tmp_path, capsys):
    exe = build(tmp_path, "unlisted", "GetNativeSystemInfo(0)")
    assert import_audit.main(["import_audit.py", str(exe)]) == 1
    assert "KERNEL32.dll!GetNativeSystemInfo" in capsys.readouterr().err
