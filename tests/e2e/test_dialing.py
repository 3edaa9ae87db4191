"""Dialing under Wine with the scripted Remote Access Service as the
prefix's rasapi32 (tools/windows/rasapi32): the progress in the status line with its
seconds, the cancel by a second Enter, the error texts, and the records the
client hands to RAS, byte for byte, for the Windows versions that change them."""

import re

import pytest

from places import (COMBOS, LOGIN_BUTTON_BOX, MAIN, MODE_TWO, NOTICE, PASSWORD_BOX, USER_BOX, drop_list_items,
                    status_lines)

RANKED = "点下方右侧箭头∨ 可手工选择线路"
SERVER_LIST = "list:127.0.0.2|联通1号线路#127.0.0.3|电信1号线路"
# Known prefixes and placeholder, so that the records can be checked.
PREFIXES = {"PasswordPrefix": "pqr", "GuestUserPrefix": "gu", "GuestPasswordPrefix": "gpwd",
            "EntryPlaceholder": "plhd"}
CONNECTED = "连接已成功建立。"

# RASENTRYA, RASCREDENTIALSA and RASDIALPARAMSA: (offset, size) of the
# fields looked at; texts in the ANSI code page, NUL-terminated.
ENTRY_PHONE = (27, 129)
ENTRY_DEVICE_TYPE = (972, 17)
ENTRY_DEVICE_NAME = (989, 129)
ENTRY_OPTIONS, ENTRY_COUNTRY_ID, ENTRY_STRATEGY, ENTRY_OPTIONS2 = 4, 8, 2084, 2088
CREDENTIALS_MASK, CREDENTIALS_USER = 4, (8, 257)
DIAL_ENTRY, DIAL_PHONE, DIAL_USER = (4, 257), (261, 129), (519, 257)


def dword(record, offset):
    return int.from_bytes(bytes.fromhex(record)[offset:offset + 4], "little")


def text(record, field):
    offset, size = field
    return bytes.fromhex(record)[offset:offset + size].split(b"\0", 1)[0]


def ready_to_dial(desktop, script=None, userline=0, version=None):
    """The client with the scripted RAS, its line list ranked and its line
    type saved (no first-run notice)."""
    desktop.seed_settings(userline=userline, **PREFIXES)
    if version:
        desktop.set_windows_version(version)
    desktop.use_ras_simulator(script)
    desktop.serve({443: {"/clientversion.asp": "20160101", "/serverlistnew.asp": SERVER_LIST}})
    desktop.launch()
    main = desktop.wait_window(MAIN)
    desktop.wait_drawn(RANKED, timeout=20)
    return main


def log_in(desktop, main, user, password):
    """Types the account and presses Enter; returns the mark before the press."""
    desktop.replace_text(main, *USER_BOX, user)
    desktop.replace_text(main, *PASSWORD_BOX, password)
    since = desktop.mark()
    desktop.key(main, "Return")
    return since


def wait_status(desktop, shown, since, timeout=20):
    """Waits until the status line shows `shown`; returns every line shown since."""
    def lines():
        found = status_lines(desktop.drawn()[since:])
        return found if shown in found else None
    lines.__name__ = f"status line {shown!r}"
    return desktop.wait_for(lines, timeout)


def seconds_shown(lines, progress):
    """The counters the status line showed after `progress`, repeats dropped."""
    counts = [int(m.group(1)) for m in (re.fullmatch(re.escape(progress) + r"\((\d+)秒\)", line) for line in lines)
              if m]
    return [c for i, c in enumerate(counts) if i == 0 or c != counts[i - 1]]


def button_captions(desktop, since):
    return [d.text for d in desktop.drawn()[since:] if d.inside(LOGIN_BUTTON_BOX)]


# 正在测试该线路登陆模式 for three seconds, then 已经连接网桥服务器… until hung up.
SLOW_DIAL = """\
step 0 100
step 2 200
step 3 3000
step 5 600000
"""
TESTING = "正在测试该线路登陆模式"
AUTHENTICATING = "已经连接网桥服务器，准备验证身份..."


IDLE = "正在等待连接..."


def test_progress_counts_the_seconds_and_a_second_enter_cancels(desktop):
    main = ready_to_dial(desktop, SLOW_DIAL)
    since = log_in(desktop, main, "member01", "secret9")

    wait_status(desktop, f"{TESTING}(2秒)", since)
    desktop.screenshot("testing")
    wait_status(desktop, f"{AUTHENTICATING}(1秒)", since)
    desktop.screenshot("authenticating")
    assert "取 消" in button_captions(desktop, since)

    cancel = desktop.mark()
    desktop.key(main, "Return")
    # The cancelled dial is over: the line goes back to the window's idle
    # text, with no counter and nothing of the dial's last state.
    after = wait_status(desktop, IDLE, cancel)
    desktop.screenshot("cancelled")
    assert not any("秒)" in line for line in after[after.index(IDLE):]), after
    assert AUTHENTICATING not in after[after.index(IDLE):], after
    assert button_captions(desktop, cancel)[-1] == "登 录"

    # The first tick after a new state shows 1, and each tick one more.
    counters = seconds_shown(status_lines(desktop.drawn()[since:]), TESTING)
    assert counters == list(range(1, len(counters) + 1)) and len(counters) >= 2, counters
    dial = desktop.ras_calls("RasDialA")[0]
    assert [c["handle"] for c in desktop.ras_calls("RasHangUpA")] == [dial["handle"]]
    assert desktop.ras_calls("RasDeleteEntryA") == [], "a cancel leaves the entry"


@pytest.mark.parametrize("code, explanation", [
    (691, "账号无效或密码输入错误，也可能在线、过期。请点下方的账户管理察看具体原因"),
    (797, "您网络或路由有问题,需要修复,可尝试重起电脑、路由并切换模式.错误代码797"),  # not in the table
], ids=["691", "797"])
def test_refused_dial_explains_why_and_removes_the_entry(desktop, code, explanation):
    main = ready_to_dial(desktop, f"step 0 100\nstep 3 300\nstep 5 300 {code}\n")
    since = log_in(desktop, main, "member01", "secret9")

    lines = wait_status(desktop, explanation, since)
    desktop.screenshot("refused")
    assert f"{AUTHENTICATING}(1秒)" not in lines[lines.index(explanation):]
    dial = desktop.ras_calls("RasDialA")[0]
    # The hang-up is made off the notifier's thread (it may come while the
    # notifier is still returning: RAS allows that and ends the connection
    # once it has returned), then the connection is waited out until RAS
    # answers ERROR_INVALID_HANDLE for it.
    desktop.wait_for(lambda: [c for c in desktop.ras_calls("RasGetConnectStatusA") if c["result"] == "6"], 10)
    calls = [c for c in desktop.ras_calls() if c["call"] not in ("notify", "notify_returned")]
    names = [c["call"] for c in calls]
    # The entry's connections are listed before the dial's wait and again just
    # before RasDialA, which is never made over one still there.
    assert names[:7] == ["RasEnumConnectionsA", "RasSetEntryPropertiesA", "RasSetCredentialsA",
                         "RasEnumConnectionsA", "RasDialA", "RasDeleteEntryA", "RasHangUpA"], names
    assert set(names[7:]) == {"RasGetConnectStatusA"} and calls[-1]["result"] == "6", names
    assert calls[5]["entry"] == "loxa" and calls[5]["phonebook"] == "null"
    hang_up = calls[6]
    assert hang_up["handle"] == dial["handle"]
    assert hang_up["thread"] not in {c["thread"] for c in desktop.ras_calls("notify")}
    assert all(c["hangup_waited"] == "0" for c in desktop.ras_calls("notify_returned"))

    # A login at once dials only once the refused connection is gone.
    desktop.key(main, "Return")
    desktop.wait_for(lambda: len(desktop.ras_calls("RasDialA")) == 2, 20)
    assert desktop.ras_calls("RasDialA")[1]["busy"] == "0"


# Wine's Windows version, the saved line type and a hand-picked item (None:
# the automatic choice), whether 模式二 is chosen (the first run keeps 模式一
# selected), the account; then the entry's size and options, the server
# dialed and the tunnel strategy.
DIALS = [
    ("win7", 0, None, True, "member01", "secret9", 2884, 1376772, "127.0.0.2", 4),
    ("winxp", 2, "电信1号线路", False, "test", "pw12", 2884, 1376788, "127.0.0.3", 2),
    ("win2k", 1, None, False, "member01", "secret9", 2088, 1376788, "127.0.0.3", 2),
]


def pick(desktop, main, combo, name):
    """Chooses the item of drop-down `combo` that begins with `name`, with the keyboard."""
    since = desktop.mark()
    desktop.click(main, *COMBOS[combo])
    items = desktop.wait_for(lambda: drop_list_items(desktop.drawn()[since:]), 10)
    wanted = next(i for i, item in enumerate(items) if item.startswith(name))
    # The list opens on the current item, the last (the automatic choice).
    desktop.key(main, *["Up"] * (len(items) - 1 - wanted), "Return")


@pytest.mark.parametrize("version, userline, picked, mode_two, user, password, size, options, server, strategy",
                         DIALS, ids=[row[0] for row in DIALS])
def test_dial_hands_ras_the_records_for_the_windows_version(desktop, version, userline, picked, mode_two, user,
                                                           password, size, options, server, strategy):
    main = ready_to_dial(desktop, version=version, userline=userline)
    if picked:
        pick(desktop, main, userline, picked)  # XPCombo1..3 serve the line types 0..2
    if mode_two:
        desktop.click(main, *MODE_TWO)
        desktop.dismiss(desktop.wait_window(NOTICE))
    since = log_in(desktop, main, user, password)
    # The simulator's own script connects; what the client does once
    # connected is not looked at here.
    wait_status(desktop, CONNECTED, since)
    desktop.screenshot("connected")

    entry = desktop.ras_calls("RasSetEntryPropertiesA")[0]
    assert (entry["entry"], entry["phonebook"], int(entry["size"])) == ("loxa", "null", size)
    record = entry["record"]
    assert len(record) == 2 * size and dword(record, 0) == size
    assert dword(record, ENTRY_OPTIONS) == options
    assert dword(record, ENTRY_COUNTRY_ID) == 86
    assert text(record, ENTRY_PHONE) == server.encode()
    assert text(record, ENTRY_DEVICE_TYPE) == b"VPN"
    assert text(record, ENTRY_DEVICE_NAME) == "WAN 微型端口 (PPTP)".encode("gbk")
    assert dword(record, ENTRY_STRATEGY) == strategy
    if size == 2884:
        assert dword(record, ENTRY_OPTIONS2) == 5

    # The entry's stored credentials are the placeholder, never the account.
    credentials = desktop.ras_calls("RasSetCredentialsA")[0]
    assert int(credentials["dwSize"]) == 540 and credentials["clear"] == "0"
    assert dword(credentials["record"], CREDENTIALS_MASK) == 11
    assert text(credentials["record"], CREDENTIALS_USER) == b"plhd"
    assert int(credentials["password_length"]) == 4

    guest = user == "test"
    dial = desktop.ras_calls("RasDialA")[0]
    assert int(dial["dwSize"]) == 1052 and dial["notifier_type"] == "0"
    assert text(dial["params"], DIAL_ENTRY) == b"loxa"
    assert text(dial["params"], DIAL_PHONE) == b"", "RAS dials the entry's number"
    assert text(dial["params"], DIAL_USER) == (b"gutest" if guest else user.encode())
    assert int(dial["password_length"]) == len("gpwd" if guest else "pqr") + len(password)
    assert password not in desktop.ras_log.read_text()
    assert desktop.reg_value("mode") == (1 if mode_two else 0)
