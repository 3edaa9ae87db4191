"""The line choice under Wine: the server list fetched after start-up, every
server pinged and shown with its time in the drop-downs, the first run's
guess of the user's own line, the line-type and mode options with their
hints and the saved "userline", and the guest's limits."""

import re
import time

import pytest

from places import (COMBOS, LINE_OPTIONS, MAIN, MODE_ONE, NOTICE, TIME_TEXT, USER_BOX, drop_list_items, grade,
                    notice_titles)

VERSION_PAGE = "/clientversion.asp"
LIST_PAGE = "/serverlistnew.asp"
RANKED = "点下方右侧箭头∨ 可手工选择线路"
FIRST_RUN_UNICOM = "首次探测您是联通线路,可对电信访问加速"
CLOSING_ITEMS = ["已自动选择 为电信加速", "已自动选择 为联通加速", "已自动选择 手工选择→", "已自动选择 为全局代理"]
OPTIONS = {**LINE_OPTIONS, "模式一": MODE_ONE}


def server_list(unicom, telecom):
    """The list page's answer for (address, name) pairs on each side."""
    def group(servers):
        return ",".join(a for a, _ in servers) + "|" + ",".join(n for _, n in servers)
    return f"list:{group(unicom)}#{group(telecom)}"


@pytest.fixture
def servers(silent_addresses):
    """Unicom-side servers on loopback and one silent, Telecom-side servers all
    silent: whatever loopback measures, the Unicom side is at least as fast,
    so the first run takes the user for a Unicom user."""
    unicom = [("127.0.0.2", "联通1号线路"), (silent_addresses[0], " 联通2号线路 "), ("127.0.0.3", "联通3号线路")]
    telecom = [(silent_addresses[1], "电信1号线路"), (silent_addresses[2], "电信2号线路")]
    return unicom, telecom


def serve_list(desktop, servers):
    desktop.serve({443: {VERSION_PAGE: "20160101", LIST_PAGE: server_list(*servers)}})


def combo_servers(servers):
    """The servers of XPCombo1..4, in their order."""
    unicom, telecom = servers
    return [unicom, telecom, unicom + telecom, unicom + telecom]


def open_list(desktop, main, combo):
    """Opens a drop-down's list and returns its items once painted."""
    since = desktop.mark()
    desktop.click(main, *COMBOS[combo])
    return desktop.wait_for(lambda: drop_list_items(desktop.drawn()[since:]), 10)


def close_list(desktop, main):
    desktop.key(main, "Escape")


def check_items(items, servers, closing, silent):
    """Each server's trimmed name with its time and grade, in list order,
    then the closing item; returns name -> time text."""
    assert len(items) == len(servers) + 1, items
    assert items[-1] == closing
    times = {}
    for item, (address, name) in zip(items, servers):
        m = re.fullmatch(re.escape(name.strip()) + TIME_TEXT.pattern, item)
        assert m, (item, name)
        ms = int(m.group(1))
        assert 1 <= ms <= 999 and m.group(2) == grade(ms), item
        if address in silent:
            assert ms == 999, f"{item}: {address} never answers"
        times[name.strip()] = item[len(name.strip()):]
    return times


def start_after_first_run(desktop, servers, timing=None):
    """Starts the client on a first run and answers its guess; returns the login window."""
    serve_list(desktop, servers)
    started = time.monotonic()
    desktop.launch()
    main = desktop.wait_window(MAIN)
    notice = desktop.wait_window(NOTICE, 20)
    if timing:
        timing("first_run_notice_s", time.monotonic() - started)
    desktop.wait_drawn(FIRST_RUN_UNICOM)
    desktop.screenshot("first-run-notice")
    desktop.dismiss(notice)
    return main


def test_server_list_fills_the_drop_downs_and_the_first_run_guesses_the_line(desktop, servers, silent_addresses,
                                                                            timing):
    assert desktop.reg_value("userline") is None
    main = start_after_first_run(desktop, servers, timing)

    assert [r["path"] for r in desktop.requests()] == [VERSION_PAGE, LIST_PAGE]
    assert desktop.reg_value("userline") == 0
    drawn = desktop.drawn()
    assert notice_titles(drawn) == [FIRST_RUN_UNICOM]
    # Every drop-down shows its closing item, the automatic choice.
    assert set(CLOSING_ITEMS) <= {d.text for d in drawn}
    desktop.wait_drawn(RANKED)

    items = open_list(desktop, main, 0)  # 我是联通 is selected: XPCombo1 is the one enabled
    desktop.screenshot("unicom-list")
    check_items(items, servers[0], CLOSING_ITEMS[0], silent_addresses)


# Each step: the user name typed first (None: as it is), the option released,
# the hint's title, "userline" afterwards and the drop-down then enabled.
STEPS = [
    (None, "我是电信", "将对联通（网通）访问加速", 1, 1),
    (None, "模式一", "模式一多用户环境下可能无法登陆,需切换到模式二", 1, 1),
    ("member01", "全局代理", "注意：您选择的是全局代理,带宽会受限制", 1, 3),
    (None, "其他线路", "将对电信、联通代理", 2, 2),
    (None, "我是联通", "将对电信访问加速", 0, 0),
    ("test", "全局代理", "全局代理功能仅限会员使用", 2, 2),
]


def test_options_show_their_hints_and_switch_the_drop_downs(desktop, servers, silent_addresses):
    main = start_after_first_run(desktop, servers)
    shown_times = {}
    for step, (user, option, title, userline, combo) in enumerate(STEPS, 1):
        if user is not None:
            desktop.replace_text(main, *USER_BOX, user)
        since = desktop.mark()
        desktop.click(main, *OPTIONS[option])
        notice = desktop.wait_window(NOTICE)
        desktop.wait_drawn(title, since)
        desktop.screenshot(f"{step}-{option}-hint")
        desktop.dismiss(notice)
        assert desktop.reg_value("userline") == userline, option

        items = open_list(desktop, main, combo)
        desktop.screenshot(f"{step}-{option}-list")
        times = check_items(items, combo_servers(servers)[combo], CLOSING_ITEMS[combo], silent_addresses)
        close_list(desktop, main)
        # One ranking: a server shows the same time in every drop-down.
        for name, shown in times.items():
            assert shown_times.setdefault(name, shown) == shown, name
    assert desktop.reg_value("mode") == 1, "the mode options change no setting"


@pytest.mark.parametrize("saved, combo, userline", [
    (1, 1, 1),  # 我是电信
    (2, 2, 2),  # 其他线路
    (3, 2, 2),  # any other value: 其他线路, saved as 2
], ids=["telecom", "other", "unknown"])
def test_saved_line_type_comes_back_without_a_notice(desktop, servers, silent_addresses, saved, combo, userline):
    desktop.reg_add(r"HKLM\SOFTWARE\LOXA", "userline", saved)
    serve_list(desktop, servers)
    notice_shown = desktop.watch(NOTICE)
    desktop.launch()
    main = desktop.wait_window(MAIN)
    desktop.wait_drawn(RANKED, timeout=20)

    items = open_list(desktop, main, combo)
    desktop.screenshot("list")
    check_items(items, combo_servers(servers)[combo], CLOSING_ITEMS[combo], silent_addresses)
    assert not notice_shown.stop()
    assert desktop.reg_value("userline") == userline
