"""A connection carried from the dial to the tray: the entry scrubbed, the
routes installed through the tunnel stand-in, the remaining time asked, the
status window shown for a moment and then only the tray icon; the icon
brings the window back and opens the tray menu. And the end of the client
when the routes cannot go in."""

import json
import re
import time

from harness import helper_exe
from places import MAIN
from test_dialing import CONNECTED, PREFIXES, SERVER_LIST, log_in, text, wait_status

STATUS = "岚渡已连接"
TRAY = "Wine System Tray"
LEFT_DAY = "/clientleftday.asp"
OFFLINE = "type=offline&username=member01&SessionID="
FAILED_TITLE = "您自身的操作系统存在问题,尝试："
CREDENTIALS_USER, CREDENTIALS_PASSWORD = (8, 257), (265, 257)
ENTRY_PHONE = (27, 129)
SCRUB = "scb"
VIEW_TOGGLE = (230, 56)  # Label19 "详细信息∨"
EMPTY_SCREEN = (500, 20)  # on the desktop, away from every window
DISCONNECT_DETAILED = (88, 360)  # Image2 断 开, 158 lower in the detailed view


def connect(desktop, remaining="12.5", script=None, **settings):
    desktop.seed_settings(userline=0, ScrubPlaceholder=SCRUB, **PREFIXES, **settings)
    desktop.use_ras_simulator(script)  # by default every dial connects, tunnel address 172.24.0.2
    desktop.serve({443: {"/clientversion.asp": "20160101", "/serverlistnew.asp": SERVER_LIST},
                   80: {LEFT_DAY: remaining}})
    desktop.launch()
    main = desktop.wait_window(MAIN)
    desktop.wait_drawn("点下方右侧箭头∨ 可手工选择线路", timeout=20)
    return main


def tray_click(desktop, button):
    """A click on the first tray icon, as a user makes it (Wine's tray window)."""
    tray = desktop.wait_window(TRAY, timeout=10)
    desktop.xdotool("mousemove", "--window", tray, 8, 8, "click", button)


def tray_menu_choose(desktop, letter):
    """Opens the tray menu with the right button and takes the entry of
    `letter` (its underlined letter, as a user types it in the menu)."""
    tray_click(desktop, 3)
    desktop.run_wine(helper_exe("menukey.exe"), letter)


def wait_in_tray(desktop, timeout=5):
    """Waits until the status window, shown for a moment after the connection,
    has hidden itself and only the tray icon remains; returns its X window. A
    tray click made before that races the window's own hiding, which takes
    the foreground from a menu just opened over it."""
    status = desktop.wait_for(lambda: desktop.xdotool("search", "--name", f"^{STATUS}$", check=False).split(),
                              timeout)
    desktop.wait_for(lambda: not desktop.is_viewable(int(status[0])), timeout)
    return int(status[0])


def back_from_tray(desktop, timeout=5):
    """Brings the status window back from the tray with a click on its icon,
    once it has hidden itself there; returns its X window, shown."""
    window = wait_in_tray(desktop, timeout)
    tray_click(desktop, 1)
    desktop.wait_for(lambda: desktop.is_viewable(window), 10)
    return window


def waited_out(desktop, handle):
    """The connection `handle` was hung up and then asked until RAS let it go
    (RasGetConnectStatusA answering ERROR_INVALID_HANDLE), in that order."""
    calls = [c for c in desktop.ras_calls() if c.get("handle") == handle]
    names = [(c["call"], c.get("result")) for c in calls]
    if ("RasHangUpA", "0") not in names:
        return False
    after = names[names.index(("RasHangUpA", "0")):]
    return ("RasGetConnectStatusA", "6") in after


def end_session(desktop, close_app=False):
    """WM_QUERYENDSESSION, then WM_ENDSESSION, to the client's windows, as
    Windows (or, with close_app, Restart Manager) sends them; the time each
    WM_ENDSESSION took, by window class."""
    args = ["--close-app"] if close_app else []
    out = desktop.run_wine(helper_exe("endsession.exe"), *args, check=False).decode()
    times = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2].startswith("end_ms="):
            times[parts[0]] = int(parts[2][len("end_ms="):])
    return times


def test_a_connection_reaches_the_tray(desktop):
    main = connect(desktop)
    since = log_in(desktop, main, "member01", "secret9")
    started = time.monotonic()
    wait_status(desktop, CONNECTED, since)

    # Shown (and so painted) for a moment, then hidden: only the tray icon
    # remains. A tenth of a second on screen is too short to poll for its
    # X window reliably; its first painting is in the drawn texts.
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    shown_after = time.monotonic() - started
    desktop.wait_gone(main, timeout=10)  # the login window closed behind it
    status = [wait_in_tray(desktop)]
    desktop.screenshot("tray-only")

    # The phonebook entry was scrubbed after the connection, then deleted.
    entries = desktop.ras_calls("RasSetEntryPropertiesA")
    credentials = desktop.ras_calls("RasSetCredentialsA")
    assert len(entries) == 2 and len(credentials) == 2
    assert text(entries[1]["record"], ENTRY_PHONE) == b"127.0.0.1"
    assert text(credentials[1]["record"], CREDENTIALS_USER) == SCRUB.encode()
    assert int(credentials[1]["password_length"]) == len(SCRUB)
    names = [c["call"] for c in desktop.ras_calls() if c["call"] != "notify"]
    assert names.index("RasGetProjectionInfoA") > names.index("RasDialA")
    assert names[-1] == "RasDeleteEntryA" or "RasDeleteEntryA" in names[names.index("RasGetProjectionInfoA"):]

    # The remaining time was asked byte for byte.
    asked = [r for r in desktop.requests() if r["path"] == LEFT_DAY]
    assert len(asked) == 1
    assert (asked[0]["port"], asked[0]["method"]) == (80, "POST")
    assert asked[0]["request_line"] == "POST /clientleftday.asp HTTP/1.0"
    assert asked[0]["body_text"] == "username=member01"
    assert desktop.reg_value("ulogname") == "member01"
    assert desktop.reg_value("upwd") == ""

    # The tray icon's left click brings the window back; the views.
    tray_click(desktop, 1)
    desktop.wait_for(lambda: desktop.is_viewable(int(status[0])), 10)
    desktop.wait_drawn("member01(登陆时剩余12.5小时)", timeout=10)
    desktop.wait_drawn("您是VIP用户", timeout=10)
    desktop.screenshot("status-compact")
    desktop.click(int(status[0]), *VIEW_TOGGLE)
    desktop.wait_drawn("精简信息∧", timeout=10)
    time.sleep(1.5)  # a tick of traffic in the bars
    desktop.screenshot("status-detailed")

    # The right click opens the tray menu; a click elsewhere closes it.
    tray_click(desktop, 3)
    time.sleep(1)
    desktop.screenshot("tray-menu")
    window = int(status[0])
    desktop.xdotool("mousemove", *EMPTY_SCREEN, "click", "1")  # not the window: that would drag it
    time.sleep(0.5)
    # 断 开: hang-up, offline then accounting with intWill=1, the icon
    # removed, the client ends.
    proc = desktop.clients[-1]
    desktop.click(window, *DISCONNECT_DETAILED)
    desktop.wait_exit(proc, 30)
    dial = desktop.ras_calls("RasDialA")[0]
    assert [c["handle"] for c in desktop.ras_calls("RasHangUpA")] == [dial["handle"]]
    # The client ended only once the connection was gone.
    assert waited_out(desktop, dial["handle"])
    reports = [r for r in desktop.requests() if r["path"] in ("/clientrequest.asp", "/clientaccounting.asp")]
    assert [r["path"] for r in reports] == ["/clientrequest.asp", "/clientaccounting.asp"]
    assert reports[0]["body_text"].startswith(OFFLINE)
    accounting = reports[1]["body_text"]
    assert accounting.startswith("username=member01&StartDate=") and "n" in accounting.split("&")[1]
    assert "&ServerIP=127.0.0.2&intWill=1" in accounting or accounting.endswith("&intWill=1"), accounting
    print(f"connected -> status window shown: {shown_after:.2f} s")


def test_a_drop_reports_and_the_login_window_redials(desktop):
    # Statistics fail 6 s after the connection: declared on the third tick after.
    # 记住密码 is off: the redial still dials the password typed for the first
    # dial (kept in memory, never on disk).
    main = connect(desktop, script="drop_after_ms 6000\n", redial=1, rempwd=0, ulogname="member01")
    since = log_in(desktop, main, "member01", "secret9")
    # Back after the drop; the connection lasted seconds, so the redial waits.
    wait_status(desktop, "网桥掉线频繁，5秒后重连，点登陆取消", since, timeout=60)
    desktop.screenshot("redial-wait")
    desktop.wait_for(lambda: len(desktop.ras_calls("RasDialA")) >= 2, 40)
    # The dropped connection was hung up and gone before the redial.
    first, second = desktop.ras_calls("RasDialA")[:2]
    assert waited_out(desktop, first["handle"])
    assert second["busy"] == "0"
    assert second["password_length"] == first["password_length"], (first, second)
    assert desktop.reg_value("upwd") == ""
    paths = [r["path"] for r in desktop.requests()]
    first_report = paths.index("/clientrequest.asp")
    assert paths[first_report:first_report + 3] == ["/clientrequest.asp", "/clientaccounting.asp",
                                                    "/clientversion.asp"], paths
    accounting = [r for r in desktop.requests() if r["path"] == "/clientaccounting.asp"][0]["body_text"]
    assert accounting.endswith("&intWill=0"), accounting
    assert "&KeepTime=0&" not in accounting, accounting  # the ticks before the drop counted


def test_routes_that_cannot_go_in_end_the_client(desktop):
    # Without WMI the tunnel's interface cannot be found: the routes fail.
    desktop.reg_add(r"HKCU\Software\Wine\AppDefaults\landu.exe\DllOverrides", "wbemprox", "")
    main = connect(desktop)
    proc = desktop.clients[-1]
    since = log_in(desktop, main, "member01", "secret9")
    notice = desktop.wait_window("网桥提示", timeout=40)
    desktop.wait_drawn(FAILED_TITLE, timeout=10)
    desktop.screenshot("routes-failed")
    offline = [r for r in desktop.requests() if r["path"] == "/clientrequest.asp"]
    assert len(offline) == 1 and offline[0]["port"] == 80
    assert offline[0]["body_text"].startswith(OFFLINE)
    hangups = desktop.ras_calls("RasHangUpA")
    assert [h["handle"] for h in hangups][:1] == [desktop.ras_calls("RasDialA")[0]["handle"]]
    assert desktop.reg_value("interval") == 1
    assert desktop.reg_value("ulogname") == ""
    desktop.dismiss(notice)
    desktop.wait_exit(proc, 20)
    assert not desktop.find_windows(STATUS)


def test_a_guests_drop_starts_the_wait_and_shows_the_free_account_notice(desktop):
    main = connect(desktop, script="drop_after_ms 5000\n")
    since = log_in(desktop, main, "test", "pw12")
    desktop.wait_drawn("免费用户提示", since=since, timeout=60)
    notice = desktop.wait_window("网桥提示", timeout=10)
    # The text wraps: its first line is drawn on its own.
    desktop.wait_drawn(re.compile("您的免费帐号已经达到时间限制.*"), since=since, timeout=10)
    desktop.screenshot("guest-dropped")
    # The guest sends no reports; the stamp starts the five-minute wait.
    assert not [r for r in desktop.requests() if r["path"] in ("/clientrequest.asp", "/clientaccounting.asp")]
    assert desktop.reg_value("interval") > 1000
    desktop.dismiss(notice)
    # The login window is back, and refuses the guest for now.
    main = desktop.wait_window(MAIN, timeout=20)
    desktop.key(main, "Return")
    desktop.wait_drawn("免费帐号断线后，需要等待5分钟方可重新连接。", timeout=20)
    assert len(desktop.ras_calls("RasDialA")) == 1


def test_a_web_server_found_at_the_minute_check_ends_with_the_conflict_notice(desktop):
    main = connect(desktop)
    proc = desktop.clients[-1]
    since = log_in(desktop, main, "member01", "secret9")
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    desktop.wait_gone(main, timeout=10)
    connected = time.monotonic()
    # Started once connected: at start-up the same server stops the client.
    desktop.run_service("W3SVC")

    # The sixtieth tick: the online report, then the check, which hangs up;
    # the ticks after it find the link gone.
    notice = desktop.wait_window("网桥提示", timeout=100)
    found_after = time.monotonic() - connected
    desktop.wait_drawn("此版本与IIS或FTP服务冲突", since=since, timeout=10)
    desktop.screenshot("conflict")
    online = [r for r in desktop.requests() if r["path"] == "/clientrequest.asp"]
    assert online[0]["body_text"].startswith("type=online&username=member01"), online[0]["body_text"]
    dial = desktop.ras_calls("RasDialA")[0]
    assert [c["handle"] for c in desktop.ras_calls("RasHangUpA")][:1] == [dial["handle"]]
    # The close path's reports, and no login window: the notice alone.
    paths = [r["path"] for r in desktop.requests()]
    assert paths[-2:] == ["/clientrequest.asp", "/clientaccounting.asp"], paths
    assert not desktop.find_windows(MAIN)
    assert len(desktop.ras_calls("RasDialA")) == 1
    desktop.dismiss(notice)
    desktop.wait_exit(proc, 20)
    assert not desktop.find_windows(MAIN)
    print(f"connected -> conflict notice: {found_after:.1f} s")


def test_a_disconnect_from_the_tray_while_the_status_window_loads_ends_the_client(desktop):
    # The remaining time comes slowly: the tray icon is there, the window not yet.
    main = connect(desktop, remaining={"body": "12.5", "delay": 6})
    proc = desktop.clients[-1]
    since = log_in(desktop, main, "member01", "secret9")
    desktop.wait_for(lambda: [r for r in desktop.requests() if r["path"] == LEFT_DAY], 30)
    time.sleep(0.5)
    tray_click(desktop, 1)  # nothing drawn yet: nothing is shown
    tray_menu_choose(desktop, "d")  # 断开网桥
    # The close wins over the load: the login window goes, the status window
    # never shows, the client ends; no drop, no redial.
    desktop.wait_exit(proc, 30)
    assert not [d for d in desktop.drawn()[since:] if d.text == "您是VIP用户"]
    dial = desktop.ras_calls("RasDialA")
    assert len(dial) == 1
    assert waited_out(desktop, dial[0]["handle"])
    reports = [r for r in desktop.requests() if r["path"] in ("/clientrequest.asp", "/clientaccounting.asp")]
    assert [r["path"] for r in reports] == ["/clientrequest.asp", "/clientaccounting.asp"]
    assert reports[1]["body_text"].endswith("&intWill=1"), reports[1]["body_text"]


def test_the_end_of_the_session_ends_the_connection_in_time_and_reports_once(desktop):
    main = connect(desktop, redial=1)
    proc = desktop.clients[-1]
    since = log_in(desktop, main, "member01", "secret9")
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    desktop.wait_gone(main, timeout=10)
    time.sleep(2)  # a few ticks of the monitor
    times = end_session(desktop)
    print(f"WM_ENDSESSION answered after {times} ms")
    # Windows ends a process without a visible window about five seconds
    # after WM_ENDSESSION: everything happened before it returned.
    assert 0 <= times["LanduForm2"] < 5000, times
    desktop.wait_exit(proc, 10)
    dial = desktop.ras_calls("RasDialA")
    assert len(dial) == 1
    assert waited_out(desktop, dial[0]["handle"])
    reports = [r for r in desktop.requests() if r["path"] in ("/clientrequest.asp", "/clientaccounting.asp")]
    assert [r["path"] for r in reports] == ["/clientrequest.asp", "/clientaccounting.asp"]
    assert reports[1]["body_text"].endswith("&intWill=0")
    assert desktop.ras_calls()[-1]["call"] in ("RasDeleteEntryA", "RasGetConnectStatusA")


def test_restart_manager_closes_a_connected_client_and_the_reports_go_once(desktop):
    # The reports are slow: 断开 has them on their way when an installer's
    # Restart Manager asks the client to close. They are not sent again.
    main = connect(desktop)
    proc = desktop.clients[-1]
    since = log_in(desktop, main, "member01", "secret9")
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    desktop.wait_gone(main, timeout=10)
    wait_in_tray(desktop)
    config = json.loads(desktop.service_config.read_text(encoding="utf-8"))
    config["answers"]["80"]["/clientrequest.asp"] = {"body": "", "delay": 2}
    desktop.service_config.write_text(json.dumps(config, ensure_ascii=False), encoding="utf-8")
    tray_menu_choose(desktop, "d")  # 断开网桥
    desktop.wait_for(lambda: [r for r in desktop.requests() if r["path"] == "/clientrequest.asp"], 10)
    times = end_session(desktop, close_app=True)
    desktop.wait_exit(proc, 20)
    print(f"WM_ENDSESSION (Restart Manager) answered after {times} ms")
    reports = [r for r in desktop.requests() if r["path"] in ("/clientrequest.asp", "/clientaccounting.asp")]
    assert [r["path"] for r in reports] == ["/clientrequest.asp", "/clientaccounting.asp"], reports
    assert reports[1]["body_text"].endswith("&intWill=1")
    dial = desktop.ras_calls("RasDialA")
    assert len(dial) == 1 and waited_out(desktop, dial[0]["handle"])
    assert len(desktop.ras_calls("RasHangUpA")) == 1
