"""The installer's folders under Wine: a folder that is not the client's to
have (another program's files, the Windows folder, a drive's root, a link)
is refused before anything is written; every folder the client's files go to
gets its protected access list before the first file, by the system's
routines (seen in Wine's relay trace, since Wine keeps no access lists); and
the uninstaller puts ProhibitIpSec back as it found it, unless it was
changed since."""

import re
import subprocess

import pytest

from harness import wait_until, windows_path
from test_installer import (DEFAULT_DIR, RASMAN_KEY, UNINSTALL_KEY, host_path, run_installer,
                            shipped_installer, values)

EXIT_FOLDER_REFUSED = 4
INSTALL_FOLDER_SECURITY = "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
DATA_FOLDER_SECURITY = "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)"
RELAYED = ("advapi32.ConvertStringSecurityDescriptorToSecurityDescriptorW;"
           "advapi32.SetNamedSecurityInfoW;kernel32.CreateDirectoryW;kernel32.CreateFileW")


def uninstall(desktop):
    assert run_installer(desktop, values(desktop, UNINSTALL_KEY)["QuietUninstallString"]) == 0
    wait_until(lambda: not desktop.reg_values(UNINSTALL_KEY), 30, 0.2, "the uninstaller to finish")


def listing(path):
    return sorted(p.name for p in path.iterdir())


def test_a_folder_that_is_not_the_clients_is_refused(desktop):
    setup = windows_path(shipped_installer())
    tools = host_path(desktop, r"C:\Tools")
    tools.mkdir()
    (tools / "notes.txt").write_text("the user's")
    elsewhere = desktop.workdir / "elsewhere"
    elsewhere.mkdir()
    host_path(desktop, r"C:\Linked").symlink_to(elsewhere, target_is_directory=True)
    windows = host_path(desktop, r"C:\windows")
    before = listing(windows)
    cases = [
        (r"C:\Tools", "a folder with another program's files", tools),
        (r"C:\windows", "the Windows folder", windows),
        (r"C:\Linked", "a link to a folder elsewhere", elsewhere),
    ]
    for folder, what, where in cases:
        assert run_installer(desktop, f"{setup} /S /D={folder}") == EXIT_FOLDER_REFUSED, what
        assert desktop.reg_values(UNINSTALL_KEY) == {}, what
        assert not host_path(desktop, DEFAULT_DIR).exists(), what
    assert listing(tools) == ["notes.txt"]
    assert listing(windows) == before
    assert listing(elsewhere) == []
    assert not host_path(desktop, "C:\\landu.exe").exists()

    # An empty folder of the user's, and the same folder again (an upgrade:
    # it holds the older copy only).
    empty = host_path(desktop, r"C:\Empty")
    empty.mkdir()
    for _ in range(2):
        assert run_installer(desktop, f"{setup} /S /D=C:\\Empty") == 0
        assert listing(empty) == ["THIRD-PARTY-NOTICES.txt", "landu.exe", "uninstall.exe"]
    uninstall(desktop)


FOLDER_RULE = r"""
Unicode true
RequestExecutionLevel admin
SilentInstall silent
OutFile "{out}"
!addincludedir "{installer}"
!include folders.nsh
!insertmacro CheckInstallFolder ""
Section
  ${{GetParameters}} $R0
  Push $R0
  Call CheckInstallFolder
  Pop $0
  FileOpen $1 "$EXEDIR\rule.txt" w
  FileWrite $1 "$0"
  FileClose $1
SectionEnd
"""


def test_the_folder_rule_by_itself(desktop):
    """installer/folders.nsh's CheckInstallFolder, built into a program of
    its own: "" for a folder the client may have, else why not."""
    from harness import REPO
    source = desktop.workdir / "rule.nsi"
    program = desktop.workdir / "rule.exe"
    source.write_text(FOLDER_RULE.format(out=program, installer=REPO / "installer"))
    subprocess.run(["makensis", "-V2", str(source)], check=True, capture_output=True)
    for name, files in [("Empty", []), ("Older", ["landu.exe", "uninstall.exe", "THIRD-PARTY-NOTICES.txt"]),
                        ("OlderUpper", ["LANDU.EXE"]), ("Busy", ["landu.exe", "landu.dll"]),
                        ("Docs", ["notes.txt"])]:
        folder = host_path(desktop, "C:\\" + name)
        folder.mkdir()
        for file in files:
            (folder / file).write_bytes(b"x")
    (host_path(desktop, "C:\\") / "AFile").write_bytes(b"x")
    host_path(desktop, r"C:\Linked").symlink_to(desktop.workdir, target_is_directory=True)
    cases = [
        (r"C:\NotThere", ""), (r"C:\NotThere\Below", ""), (r"C:\Empty", ""), (r"C:\Older", ""),
        (r"C:\OlderUpper", ""), (r"C:\Busy", "other files"), (r"C:\Docs", "other files"),
        (r"C:\windows", "other files"), ("C:\\", "root"), ("C:", "root"), ("D:\\", "root"),
        (r"C:\AFile", "file"), (r"C:\Linked", "link"),
    ]
    for folder, verdict in cases:
        desktop.run_wine(program, folder)
        assert (desktop.workdir / "rule.txt").read_text(encoding="utf-8", errors="replace") == verdict, folder


def relay_run(desktop, command_line):
    """Runs the installer with Wine's relay trace of the folder routines;
    returns the traced calls, in order."""
    desktop.reg_add(r"HKCU\Software\Wine\Debug", "RelayInclude", RELAYED)
    batch = desktop.workdir / "relay.bat"
    batch.write_bytes(f"@{command_line}\r\n@exit /b %errorlevel%\r\n".encode("gbk"))
    env = dict(desktop.env, LC_ALL=desktop.env["LANDU_LC_ALL"], WINEDEBUG="+relay")
    run = subprocess.run(["wine", "cmd", "/c", windows_path(batch)], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=180)
    desktop.run_wine("reg", "delete", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/f")
    assert run.returncode == 0, run.stderr[-3000:]
    calls = re.findall(r":Call (?:advapi32|KERNEL32|kernel32)\.(\w+)\(([^\n]*)\) ret=",
                       run.stderr.decode("utf-8", "replace"))
    return [(name, args.replace("\\\\", "\\")) for name, args in calls]


def first(calls, name, text):
    """The index of the first call of `name` whose arguments hold `text`."""
    return next((i for i, (n, args) in enumerate(calls) if n == name and text in args), None)


def test_every_folder_gets_its_access_list_before_the_first_file(desktop):
    setup = windows_path(shipped_installer())
    folder = r"C:\Apps\Landu Client"
    calls = relay_run(desktop, f"{setup} /S /D={folder}")
    # The two lists, converted by the system's own parser.
    for security in (INSTALL_FOLDER_SECURITY, DATA_FOLDER_SECURITY):
        assert first(calls, "ConvertStringSecurityDescriptorToSecurityDescriptorW", security) is not None
    # Each new folder is made with its security descriptor (the second
    # argument, a SECURITY_ATTRIBUTES, is not null), the missing parent first,
    # and all before landu.exe is written.
    exe = first(calls, "CreateFileW", folder + r"\landu.exe")
    assert exe is not None
    made = []
    for path in (r"C:\Apps", folder, r"C:\ProgramData\Landu"):
        at = first(calls, "CreateDirectoryW", f'L"{path}"')
        assert at is not None, path
        assert not calls[at][1].endswith(",00000000"), calls[at]
        made.append(at)
    assert made[0] < made[1] < exe

    # An upgrade: the folder is there; its owner and protected list are set
    # again (SE_FILE_OBJECT 1; OWNER, DACL, PROTECTED_DACL 0x80000005), before
    # the new landu.exe.
    calls = relay_run(desktop, f"{setup} /S")
    secured = first(calls, "SetNamedSecurityInfoW", f'L"{folder}",00000001,80000005')
    exe = first(calls, "CreateFileW", folder + r"\landu.exe")
    assert secured is not None and exe is not None and secured < exe, calls
    assert first(calls, "SetNamedSecurityInfoW", r'L"C:\ProgramData\Landu",00000001,80000005') is not None
    uninstall(desktop)


@pytest.mark.parametrize("before, since, after", [
    (None, 1, None),  # absent before the client: absent again
    (0, 1, 0),
    (1, 1, 1),        # already set: nothing to put back
    (0, 2, 2),        # changed since by someone else: left alone
], ids=["absent", "zero", "one", "changed-since"])
def test_the_uninstaller_puts_prohibit_ipsec_back(desktop, before, since, after):
    desktop.run_wine("reg", "add", RASMAN_KEY, "/f")
    if before is None:
        desktop.run_wine("reg", "delete", RASMAN_KEY, "/v", "ProhibitIpSec", "/f", check=False)
    else:
        desktop.reg_add(RASMAN_KEY, "ProhibitIpSec", before)
    assert run_installer(desktop, f"{windows_path(shipped_installer())} /S") == 0
    desktop.reg_add(RASMAN_KEY, "ProhibitIpSec", since)  # the client's start-up, or someone later
    uninstall(desktop)
    assert desktop.reg_value("ProhibitIpSec", RASMAN_KEY) == after
