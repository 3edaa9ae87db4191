"""The client at the screen's dots per inch (Wine's LogPixels): the windows
grow by dpi/96, no font-size warning shows, and a user works them by clicks at
the scaled places: the self-test window, the drop-down's list, then the account
typed into the boxes,
the login by its button, the status window from the tray and its detailed view.
What the windows draw stays where the 96-dpi design puts it, in design pixels
(Wine's trace gives DrawTextExW's rectangles before the world transform)."""

import time

import pytest

from places import (COMBOS, LOGIN_BUTTON, PASSWORD_BOX, SELF_TEST, SELF_TEST_LINK, SELF_TEST_SIZE,
                    STATUS_BOX, USER_BOX, drop_list_items)
from test_connected import VIEW_TOGGLE, back_from_tray, connect
from test_dialing import CONNECTED, wait_status

LOGIN_CLIENT = (288, 383)   # the login window's client area at 96 dpi, detailed view
STATUS_WIDTH = 288          # the status window's width at 96 dpi
WARNING = "请调整屏幕分辨率的字体大小为默认"


def at_dpi(desktop, dpi):
    """The prefix's screens at `dpi`; Wine reads LogPixels when its server starts."""
    desktop.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", dpi)
    desktop.run_wine("-k", program="wineserver", check=False)
    desktop.run_wine("-w", program="wineserver", check=False)
    desktop.run_wine("-p", program="wineserver")


def scaled(point, dpi):
    return tuple((v * dpi + 48) // 96 for v in point)


@pytest.mark.parametrize("dpi", [96, 144, 192])
def test_the_windows_scale_and_take_clicks_at_their_scaled_places(desktop, dpi):
    at_dpi(desktop, dpi)
    main = connect(desktop)
    assert desktop.geometry(main)[2:] == scaled(LOGIN_CLIENT, dpi)
    desktop.screenshot(f"login-{dpi}")

    # 线路自检 opens the self-test window, grown as the login window is.
    desktop.click(main, *scaled(SELF_TEST_LINK, dpi))
    self_test = desktop.wait_window(SELF_TEST, 20)
    assert desktop.geometry(self_test)[2:] == scaled(SELF_TEST_SIZE, dpi)
    time.sleep(1)
    desktop.screenshot(f"selftest-{dpi}")
    desktop.key(self_test, "Escape")
    desktop.wait_gone(self_test)

    # The drop-down in use opens its list under a click, and a key picks.
    since = desktop.mark()
    desktop.click(main, *scaled(COMBOS[0], dpi))
    items = desktop.wait_for(lambda: drop_list_items(desktop.drawn()[since:]), 10)
    assert items[0].startswith("联通1号线路"), items
    time.sleep(0.5)
    desktop.screenshot(f"drop-list-{dpi}")
    desktop.key(main, "Home", "Return")

    # The account typed by clicks into the boxes, the login by its button.
    desktop.replace_text(main, *scaled(USER_BOX, dpi), "member01")
    desktop.replace_text(main, *scaled(PASSWORD_BOX, dpi), "secret9")
    since = desktop.mark()
    desktop.click(main, *scaled(LOGIN_BUTTON, dpi))
    wait_status(desktop, CONNECTED, since)
    lines = [d for d in desktop.drawn()[since:] if d.text == CONNECTED]
    assert lines and all(d.inside(STATUS_BOX) for d in lines), lines
    assert WARNING not in (d.text for d in desktop.drawn())

    # The status window, back from the tray, and its detailed view by a click.
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    window = back_from_tray(desktop, 10)
    assert desktop.geometry(window)[2] == scaled((STATUS_WIDTH,), dpi)[0]
    desktop.wait_drawn("您是VIP用户", timeout=10)
    desktop.screenshot(f"status-compact-{dpi}")
    compact_height = desktop.geometry(window)[3]
    desktop.click(window, *scaled(VIEW_TOGGLE, dpi))
    desktop.wait_drawn("精简信息∧", timeout=10)
    desktop.wait_for(lambda: desktop.geometry(window)[3] > compact_height, 10)
    time.sleep(1.5)
    desktop.screenshot(f"status-detailed-{dpi}")
