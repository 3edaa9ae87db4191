"""Start-up of landu.exe under Wine: the version check on the wire, the first
run's settings, the out-of-date notice and download page, the single-copy
rule and the refusal to run beside a web server."""

import time

import pytest

from harness import helper_exe, reg_data

MAIN = "岚渡"
NOTICE = "网桥提示"
MAIN_SIZE = (288, 383)        # detailed view, client area
NOTICE_SIZE = (350, 143)
NOTICE_OK = (141 + 73 // 2, 104 + 21 // 2)  # centre of the OK picture button

VERSION_PAGE = "/clientversion.asp"
LIST_PAGE = "/serverlistnew.asp"
SERVER_LIST = "list:127.0.0.2,127.0.0.3|联通1号线路,联通2号线路#127.0.0.4|电信1号线路"
UP_TO_DATE = {443: {VERSION_PAGE: "20160101", LIST_PAGE: SERVER_LIST}}

FIRST_RUN_SETTINGS = {
    "ulogname": ("REG_SZ", ""),
    "upwd": ("REG_SZ", ""),
    "advance": ("REG_DWORD", 1),
    "mode": ("REG_DWORD", 1),
    "rempwd": ("REG_DWORD", 1),
    "redial": ("REG_DWORD", 0),
}


def size(desktop, window):
    return desktop.geometry(window)[2:]


def version_check_bytes(host, port):
    """The version check exactly as WinInet under Wine sends it: an HTTP/1.0
    POST with the client's agent and the form type, asking past any proxy's
    cache, and an empty body."""
    return (b"POST /clientversion.asp HTTP/1.0\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\n"
            + f"Host: {host}:{port}\r\n".encode()
            + b"Content-Length: 0\r\n"
            b"User-Agent: http generic\r\n"
            b"Pragma: no-cache\r\n"
            b"Cache-Control: no-cache\r\n\r\n")


def sent_bytes(request):
    return bytes.fromhex(request["head_hex"]) + b"\r\n\r\n" + bytes.fromhex(request["body_hex"])


def pages_asked(desktop):
    return [(r["host"], r["port"], r["path"]) for r in desktop.requests()]


def close_notice(desktop, notice):
    desktop.click(notice, *NOTICE_OK)


def test_first_run_asks_the_version_once_and_writes_default_settings(desktop):
    desktop.serve(UP_TO_DATE)
    client = desktop.launch()

    main = desktop.wait_window(MAIN)
    assert size(desktop, main) == MAIN_SIZE
    desktop.screenshot("login")

    version_checks = [r for r in desktop.requests() if r["path"] == VERSION_PAGE]
    # The backup server is asked only when the first answer is empty.
    assert len(version_checks) == 1, desktop.requests()
    assert sent_bytes(version_checks[0]) == version_check_bytes("127.0.0.1", 443)

    settings = desktop.reg_values()
    written = {name: (settings[name][0], reg_data(settings[name])) for name in FIRST_RUN_SETTINGS
               if name in settings}
    assert written == FIRST_RUN_SETTINGS

    # Half a second after the window shows, the server list is fetched from
    # the server that answered; nothing else is asked at start-up.
    time.sleep(2)
    later = desktop.requests()[1:]
    assert all((r["port"], r["path"]) == (443, LIST_PAGE) and r["method"] == "POST" for r in later), later
    assert client.poll() is None


@pytest.mark.parametrize("answers, asked, page", [
    ({443: {VERSION_PAGE: "20160102"}},
     [("127.0.0.1", 443, VERSION_PAGE)],
     "http://127.0.0.3/"),
    ({443: {VERSION_PAGE: ""}, 99: {VERSION_PAGE: "20991231"}},
     [("127.0.0.1", 443, VERSION_PAGE), ("127.0.0.2", 99, VERSION_PAGE)],
     "http://127.0.0.2:99/"),
], ids=["newer-from-auth", "newer-from-backup"])
def test_outdated_client_opens_the_download_page_and_ends(desktop, answers, asked, page):
    # Three distinct hosts show which setting each address comes from.
    desktop.seed_settings(auth="127.0.0.1", backup="127.0.0.2", web="127.0.0.3")
    desktop.serve(answers, hosts=["127.0.0.1", "127.0.0.2"])
    login_shown = desktop.watch(MAIN)
    client = desktop.launch()

    notice = desktop.wait_window(NOTICE)
    assert size(desktop, notice) == NOTICE_SIZE
    desktop.screenshot("notice")
    assert desktop.browser_pages() == [], "the page opens only once the notice is closed"

    close_notice(desktop, notice)
    desktop.wait_exit(client)
    assert desktop.wait_for(desktop.browser_pages) == [page]
    assert pages_asked(desktop) == asked
    assert [sent_bytes(r) for r in desktop.requests()] == [version_check_bytes(h, p) for h, p, _ in asked]
    assert not login_shown.stop()


# Wine 8 never asks a window manager to activate a window (it has no
# _NET_ACTIVE_WINDOW request): under one, a program cannot bring another
# program's window forward, and the foreground follows the manager's focus,
# which goes back to the decoy once the notice closes. Without a manager
# Wine keeps the foreground itself, and the call the client makes shows.
# Another program's window titled exactly like the client (a folder, a
# browser tab) must not be the one brought forward.
@pytest.mark.no_window_manager
@pytest.mark.parametrize("decoy_title", ["decoy", MAIN], ids=["decoy", "decoy-titled-like-the-client"])
def test_second_copy_brings_the_first_forward_and_ends(desktop, decoy_title):
    desktop.reg_add(r"HKLM\SOFTWARE\LOXA", "userline", 0)  # the first copy's only notice is the second's
    desktop.serve(UP_TO_DATE)
    first = desktop.launch()
    main = desktop.wait_window(MAIN)
    # Another program's window in front, so that coming forward is visible.
    desktop.launch(helper_exe("decoy.exe"), decoy_title)
    desktop.wait_for(lambda: desktop.foreground() == ("LanduTestDecoy", decoy_title))
    decoys = [w for w in desktop.find_windows(decoy_title) if w != main]
    assert len(decoys) == 1

    second = desktop.launch()
    notice = desktop.wait_window(NOTICE)
    desktop.screenshot("notice")
    desktop.key(notice, "Return")  # Enter closes the notice like its OK button
    desktop.wait_exit(second)

    assert first.poll() is None
    assert sorted(desktop.find_windows(MAIN)) == sorted([main] + (decoys if decoy_title == MAIN else []))
    assert desktop.foreground() == ("LanduForm1", MAIN)
    version_checks = [r for r in desktop.requests() if r["path"] == VERSION_PAGE]
    assert len(version_checks) == 2, "the second copy runs its own version check first"


@pytest.mark.parametrize("service", ["W3SVC", "Serv-U"])
def test_running_web_or_ftp_server_stops_the_client(desktop, service):
    desktop.serve(UP_TO_DATE)
    desktop.run_service(service)
    login_shown = desktop.watch(MAIN)
    client = desktop.launch()

    notice = desktop.wait_window(NOTICE)
    desktop.screenshot("notice")
    close_notice(desktop, notice)
    desktop.wait_exit(client)

    assert not login_shown.stop()
    assert desktop.requests() == [], "the service check comes before the version check"
