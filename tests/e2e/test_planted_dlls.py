"""DLLs dropped beside landu.exe are never loaded. The client runs as
administrator from wherever it was saved; a DLL of a system name in its
folder would run with those rights if the client loaded it. Copies of
tools/windows/planted.cpp, each noting every process that loads it, sit
beside the client under the names of the system DLLs it uses, and Wine is
told to prefer such copies to its own (what Windows' search order does for
DLLs that are not KnownDLLs). The client then starts, protects a password,
dials, connects with its routes and disconnects, and none of them is loaded.
A plain load from the same folder (tools/windows/plainload.cpp) shows that
each copy would be taken by a program that searched its own folder."""

import shutil

from harness import helper_exe, landu_exe, windows_path
from places import MAIN
from test_connected import DISCONNECT_DETAILED, LEFT_DAY, SCRUB, VIEW_TOGGLE, back_from_tray
from test_dialing import CONNECTED, PREFIXES, SERVER_LIST, log_in, wait_status

# The DLLs the client uses that Windows does not map from its KnownDLLs (and
# msimg32, which it no longer uses at all), the one the crash-dump helper
# loads, comctl32 (version 6 is bound through the manifest), and others
# that the system's own DLLs load later in a run, the usual targets of such
# copies. Two are left out because Wine itself takes them from the program's
# folder, whatever the program does (measured with WINEDEBUG=+loaddll):
# version.dll, which Wine's user32 imports at process start, before the
# client's first instruction (Windows maps user32 and its imports from the
# KnownDLLs); and uxtheme.dll, which Wine's display driver loads with the
# first window by a search that ignores the process's default DLL
# directories (Windows' user32 loads it from the system directory).
PLANTED = ["rasapi32.dll", "iphlpapi.dll", "crypt32.dll", "msimg32.dll", "wininet.dll", "icmp.dll",
           "dbghelp.dll", "comctl32.dll", "dnsapi.dll", "mpr.dll", "dwmapi.dll", "secur32.dll",
           "userenv.dll", "wtsapi32.dll", "propsys.dll"]


def plant(desktop):
    """landu.exe in a folder of its own with the planted copies beside it;
    returns the log they write to."""
    app = desktop.workdir / "app"
    app.mkdir()
    shutil.copy2(landu_exe(), app)
    for name in PLANTED:
        shutil.copy2(helper_exe("planted.dll"), app / name)
    desktop.exe = app / landu_exe().name
    log = desktop.workdir / "planted.log"
    desktop.env["LANDU_PLANTED_LOG"] = windows_path(log)
    # Native first for every planted name; rasapi32 is already native only
    # (the simulator in the system directory).
    others = [name.rsplit(".", 1)[0] for name in PLANTED if name != "rasapi32.dll"]
    desktop.env["WINEDLLOVERRIDES"] += ";" + ",".join(others) + "=n,b"
    return log


def loaded(log):
    """The planted copies loaded so far: (dll path, program path) pairs."""
    if not log.exists():
        return []
    return [tuple(line.split("\t")) for line in log.read_text(encoding="utf-8").splitlines() if line]


def test_no_dll_beside_the_client_is_loaded_through_a_whole_session(desktop):
    desktop.seed_settings(userline=0, ScrubPlaceholder=SCRUB, upwd="oldpw1", rempwd=1, **PREFIXES)
    desktop.use_ras_simulator()  # in the system directory; every dial connects
    desktop.serve({443: {"/clientversion.asp": "20160101", "/serverlistnew.asp": SERVER_LIST},
                   80: {LEFT_DAY: "12.5"}})
    log = plant(desktop)

    # The control: a program that searches its own folder takes every copy.
    control = desktop.workdir / "app" / "plainload.exe"
    shutil.copy2(helper_exe("plainload.exe"), control)
    out = desktop.run_wine(control, *PLANTED).decode()
    assert sorted(line.split("\t")[0] for line in out.splitlines() if line.endswith("loaded")) == sorted(PLANTED), out
    assert sorted(dll.rsplit("\\", 1)[1].lower() for dll, _ in loaded(log)) == sorted(PLANTED)
    log.unlink()

    # The client: start-up (the saved password protected, the server list
    # fetched and pinged), a dial that connects, the routes, the status
    # window, and the disconnect with its reports.
    proc = desktop.launch()
    # A copy loaded at start-up (a static import) may keep the window from
    # ever showing: whichever comes first.
    desktop.wait_for(lambda: loaded(log) or desktop.find_windows(MAIN), 40)
    assert loaded(log) == []
    main = desktop.wait_window(MAIN)
    desktop.wait_drawn("点下方右侧箭头∨ 可手工选择线路", timeout=20)
    assert desktop.reg_value("upwd") == ""
    assert desktop.reg_value("upwdsafe"), "crypt32 protected the saved password"
    since = log_in(desktop, main, "member01", "secret9")
    wait_status(desktop, CONNECTED, since)
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    window = back_from_tray(desktop, 10)
    desktop.click(window, *VIEW_TOGGLE)
    desktop.wait_drawn("精简信息∧", timeout=10)
    desktop.click(window, *DISCONNECT_DETAILED)
    desktop.wait_exit(proc, 30)

    assert desktop.ras_calls("RasDialA"), "the system directory's rasapi32 (the simulator) dialed"
    assert [r["path"] for r in desktop.requests()][-2:] == ["/clientrequest.asp", "/clientaccounting.asp"]
    assert loaded(log) == []
