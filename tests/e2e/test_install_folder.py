"""The installer's folders under Wine: a folder that is not the client's to
have (another program's files, the Windows folder, a drive's root, a link,
a file with a second name) is refused before anything is written, and the
owner and list rule is checked on a table of security descriptors (Wine
shows every file as the user's, so only through the rule itself); every
folder the client's files go to gets its protected access list before the
first file, by the system's routines and on a handle (seen in Wine's relay
trace, since Wine keeps no access lists), and the client's files are made
anew; a data folder someone else made is moved aside, never cleaned; a run
with the system's temporary folder unpacks its plug-ins elsewhere; and the
uninstaller removes the old log folder through handles and puts
ProhibitIpSec back as it found it, unless it was changed since."""

import os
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
           "advapi32.SetNamedSecurityInfoW;advapi32.SetKernelObjectSecurity;"
           "kernel32.CreateDirectoryW;kernel32.CreateFileW;kernel32.DeleteFileW")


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
!insertmacro OwnAccount ""
!insertmacro IsTrustedSid ""
!insertmacro JudgeSecurity ""
!insertmacro JudgeItem ""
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
    # An older copy whose landu.exe is a second name of a file elsewhere (a
    # hard link a user made): writing over it would write that file.
    folder = host_path(desktop, r"C:\Linked2")
    folder.mkdir()
    (desktop.workdir / "victim.exe").write_bytes(b"victim")
    os.link(desktop.workdir / "victim.exe", folder / "landu.exe")
    host_path(desktop, r"C:\Linked").symlink_to(desktop.workdir, target_is_directory=True)
    cases = [
        (r"C:\NotThere", ""), (r"C:\NotThere\Below", ""), (r"C:\Empty", ""), (r"C:\Older", ""),
        (r"C:\OlderUpper", ""), (r"C:\Busy", "other files"), (r"C:\Docs", "other files"),
        (r"C:\windows", "other files"), ("C:\\", "root"), ("C:", "root"), ("D:\\", "root"),
        (r"C:\AFile", "file"), (r"C:\Linked", "link"), (r"C:\Linked2", "open"),
    ]
    for folder, verdict in cases:
        desktop.run_wine(program, folder)
        assert (desktop.workdir / "rule.txt").read_text(encoding="utf-8", errors="replace") == verdict, folder


OWNER_AND_LIST_RULE = r"""
Unicode true
RequestExecutionLevel admin
SilentInstall silent
OutFile "{out}"
!addincludedir "{installer}"
!include folders.nsh
!insertmacro IsTrustedSid ""
!insertmacro JudgeSecurity ""
Section
  FileOpen $1 "$EXEDIR\case.txt" r
  FileRead $1 $2
  FileRead $1 $3
  FileRead $1 $4
  FileClose $1
  StrCpy $2 $2 -2
  StrCpy $3 $3 -2
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r2, i 1, *p .r5, p 0) i.r6'
  StrCpy $0 "not SDDL"
  ${{If}} $6 <> 0
    Push $5
    Push $3
    Push $4
    Call JudgeSecurity
    Pop $0
    System::Call 'kernel32::LocalFree(p r5)'
  ${{EndIf}}
  FileOpen $1 "$EXEDIR\verdict.txt" w
  FileWrite $1 "$0"
  FileClose $1
SectionEnd
"""

ME = "S-1-5-21-1-2-3-500"
USER = "S-1-5-21-1-2-3-1001"
OURS = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"


@pytest.mark.parametrize("sddl, protected, verdict", [
    ("O:BA" + OURS, 1, ""),
    ("O:SY" + OURS, 1, ""),
    (f"O:{ME}" + OURS, 1, ""),  # the installer's own account (Server 2003 makes the creator the owner)
    # A folder a user made: the user owns it and may rewrite its list.
    (f"O:{USER}" + OURS, 1, "owner"),
    ("O:BU" + OURS, 1, "owner"),
    # A new folder under a drive's root: Authenticated Users may modify.
    ("O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)(A;OICIID;0x1200a9;;;BU)", 0,
     "list"),
    # Files of the client's folder: the list comes down, no protection asked.
    ("O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)", 0, ""),
    ("O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)", 1, "list"),
    # Wine's view of every file: the user (here the installer's account),
    # Everyone read and execute.
    (f"O:{ME}D:(A;OICI;FA;;;SY)(A;OICI;FA;;;{ME})(A;OICI;0x1200a9;;;WD)", 0, ""),
    (f"O:BAD:P(A;OICI;FA;;;BA)(A;;FA;;;{USER})", 1, "list"),
    ("O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)", 1, "list"),  # whoever creates a file owns it
    ("O:BAD:P(A;OICI;FA;;;BA)(A;;WD;;;BU)", 1, "list"),  # may rewrite the list
    ("O:BAD:P(A;OICI;FA;;;BA)(A;;SD;;;BU)", 1, "list"),  # may delete it
    ("O:BAD:P(A;OICI;FA;;;BA)(A;;GW;;;WD)", 1, "list"),
    ("O:BAD:P(A;;FA;;;BA)(D;;FA;;;WD)", 1, ""),  # a deny entry only takes away
    ("O:BA", 1, "list"),  # no list: everyone may do anything
    ("O:BAD:NO_ACCESS_CONTROL", 1, "list"),
    ("not SDDL", 1, "not SDDL"),
])
def test_the_owner_and_list_rule_by_itself(desktop, sddl, protected, verdict):
    """installer/folders.nsh's JudgeSecurity, built into a program of its own
    and given security descriptors in SDDL: Wine keeps no lists and shows
    every file as the user's, so the rule is shown here, on the system's own
    parser of each descriptor."""
    from harness import REPO
    source = desktop.workdir / "judge.nsi"
    program = desktop.workdir / "judge.exe"
    source.write_text(OWNER_AND_LIST_RULE.format(out=program, installer=REPO / "installer"))
    subprocess.run(["makensis", "-V2", str(source)], check=True, capture_output=True)
    (desktop.workdir / "case.txt").write_bytes(f"{sddl}\r\n{ME}\r\n{protected}".encode("ascii"))
    desktop.run_wine(program)
    assert (desktop.workdir / "verdict.txt").read_text(encoding="utf-8", errors="replace") == verdict


def test_a_data_folder_someone_else_made_is_moved_aside(desktop):
    """%ProgramData%\\Landu made before the installer (any program can) is
    neither cleaned nor given a list: it goes aside as it is, with what was
    planted in it, and a new folder is made and recorded; the next install
    keeps that one."""
    setup = windows_path(shipped_installer())
    data = host_path(desktop, r"C:\ProgramData\Landu")
    data.mkdir()
    (data / "landu.log").write_text("planted")
    assert run_installer(desktop, f"{setup} /S") == 0
    aside = list(host_path(desktop, r"C:\ProgramData").glob("Landu.found-*"))
    assert len(aside) == 1 and re.fullmatch(r"Landu\.found-\d{8}-\d{6}", aside[0].name), aside
    assert (aside[0] / "landu.log").read_text() == "planted"
    assert data.is_dir() and listing(data) == []
    recorded = desktop.reg_value("DataFolder")
    assert re.fullmatch(r"[0-9A-F]{8}-[0-9A-F]{16}", recorded), recorded
    assert run_installer(desktop, f"{setup} /S") == 0
    assert len(list(host_path(desktop, r"C:\ProgramData").glob("Landu.found-*"))) == 1
    assert desktop.reg_value("DataFolder") == recorded
    uninstall(desktop)


def test_a_run_with_the_systems_temporary_folder_unpacks_its_plug_ins_elsewhere(desktop):
    """A run as SYSTEM has %WINDIR%\\Temp as its temporary folder, where users
    may write: the installer and the uninstaller put their plug-ins' folder
    in their account's own profile instead."""
    setup = windows_path(shipped_installer())
    system_temp = r"C:\windows\temp"
    calls = relay_run(desktop, f"set TEMP={system_temp}&& set TMP={system_temp}&& {setup} /S")
    made = [args for name, args in calls if name == "CreateDirectoryW"]
    plugins = [args for args in made if re.search(r"\\ns\w+\.tmp", args)]
    assert plugins and all("AppData\\Local\\Temp\\ns" in args for args in plugins), made
    assert not any(system_temp in args.lower() for args in made), made
    assert run_installer(desktop, f"set TEMP={system_temp}&& set TMP={system_temp}&& "
                                  f'"{DEFAULT_DIR}\\uninstall.exe" /S') == 0
    wait_until(lambda: not desktop.reg_values(UNINSTALL_KEY), 30, 0.2, "the uninstaller to finish")


def test_the_uninstaller_removes_the_old_log_folder_through_handles(desktop):
    """%LOCALAPPDATA%\\Landu, where earlier versions kept the log and the
    dumps: the uninstaller deletes their files, each through a handle seen to
    be that file; a second name of a file elsewhere (a hard link) is left,
    and so is the file it names, and then the folder."""
    setup = windows_path(shipped_installer())
    assert run_installer(desktop, f"{setup} /S") == 0
    local = next(p for p in (desktop.prefix / "drive_c" / "users").glob("*/AppData/Local")
                 if p.parent.parent.name != "Public")
    old = local / "Landu"
    (old / "crashes").mkdir(parents=True)
    (old / "landu.log").write_text("old log")
    (old / "crashes" / "landu-20250101-000000-000-1.dmp").write_bytes(b"dump")
    victim = desktop.workdir / "victim.txt"
    victim.write_text("victim")
    os.link(victim, old / "landu.old.log")
    uninstall(desktop)
    assert listing(old) == ["landu.old.log"]
    assert victim.read_text() == "victim"
    # Without the second name, nothing is left.
    (old / "landu.old.log").unlink()
    (old / "landu.log").write_text("old log")
    assert run_installer(desktop, f"{setup} /S") == 0
    uninstall(desktop)
    assert not old.exists()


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


def last(calls, name, text):
    """The index of the last call of `name` whose arguments hold `text`."""
    found = [i for i, (n, args) in enumerate(calls) if n == name and text in args]
    return found[-1] if found else None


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
    # again on a handle opened without following a link (access READ_CONTROL,
    # WRITE_DAC, WRITE_OWNER, FILE_READ_ATTRIBUTES 0xe0080; flags
    # BACKUP_SEMANTICS and OPEN_REPARSE_POINT 0x2200000), with
    # SetKernelObjectSecurity (OWNER and DACL, 5: nothing handed down), before
    # the new landu.exe; nothing is set by name, and the data folder the
    # installer made and recorded is kept as it is.
    calls = relay_run(desktop, f"{setup} /S")
    opened = first(calls, "CreateFileW", f'L"{folder}",000e0080,00000007,00000000,00000003,02200000')
    secured = first(calls, "SetKernelObjectSecurity", ",00000005,")
    exe = last(calls, "CreateFileW", folder + r"\landu.exe")  # the write, after the looks
    assert None not in (opened, secured, exe) and opened < secured < exe, calls
    assert first(calls, "SetNamedSecurityInfoW", "") is None
    assert first(calls, "CreateDirectoryW", r'L"C:\ProgramData\Landu"') is None
    # The older copy's files were deleted and made anew, not overwritten.
    for name in ("landu.exe", "uninstall.exe"):
        deleted = first(calls, "DeleteFileW", f'{folder}\\{name}"')
        made = last(calls, "CreateFileW", f'{folder}\\{name}"')
        assert None not in (deleted, made) and deleted < made, name
    assert not list(host_path(desktop, r"C:\ProgramData").glob("Landu.found-*"))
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
