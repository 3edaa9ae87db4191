"""A notice raised by background work never eats what the user types: the
first run's guess of the line type, which comes with the server list a
moment after the login window shows, waits until the typing has paused
(1.5 s since the last key); every letter lands in the user-name box, no key
meant for the box answers the notice, and once it is answered the box has
the keyboard again with its caret where the typing left it."""

import re
import threading
import time

from harness import wait_until
from places import MAIN, NOTICE
from test_lines import LIST_PAGE, VERSION_PAGE
from test_startup import SERVER_LIST

LIST_DELAY_S = 1.0
NAME = "abcdefghijk"       # the box's longest name: 11 characters
KEY_INTERVAL_MS = 300      # a slow typist, well inside the pause
QUIET_S = 1.5
# Every server answers on loopback alike: the guess may go either way.
FIRST_RUN_GUESS = re.compile(r"首次探测您是(联通|电信)线路,可对(电信|联通)访问加速")


def list_asked(desktop):
    return any(r["path"] == LIST_PAGE for r in desktop.requests())


def test_the_first_run_guess_waits_until_the_typing_pauses(desktop):
    desktop.serve({443: {VERSION_PAGE: "20160101",
                         LIST_PAGE: {"body": SERVER_LIST, "delay": LIST_DELAY_S}}})
    desktop.launch()
    main = desktop.wait_window(MAIN)
    # The window opens with the focus in the user-name box, its text ("test")
    # selected: the first letter replaces it.
    # The typing starts as the list is asked for, and goes on past its answer.
    asked = wait_until(lambda: list_asked(desktop) and time.monotonic(), 10, what="the list asked for")
    desktop.xdotool("windowfocus", "--sync", main)
    typing = threading.Thread(
        target=desktop.xdotool, args=("type", "--delay", str(KEY_INTERVAL_MS), NAME))
    typing.start()
    typing.join(30)
    typed = time.monotonic()
    # The list (and the ranking of three loopback servers, a few ms) was in
    # before the last key: its result, and the notice with it, waited.
    assert typed - asked > LIST_DELAY_S + 0.5, "typing ended before the list could come"
    assert not desktop.find_windows(NOTICE), "the notice came while the user typed"

    notice = desktop.wait_window(NOTICE, 10)
    shown = time.monotonic()
    assert shown - typed > QUIET_S - 0.5, f"the notice came {shown - typed:.1f} s after the last key"
    desktop.wait_drawn(FIRST_RUN_GUESS)
    desktop.screenshot("guess-after-typing")
    desktop.dismiss(notice)

    wait_until(lambda: desktop.focused() == ("Edit", NAME), 10, what="the box with the focus and every letter")
    # The caret stayed at the end: a further key is refused by the full box,
    # instead of replacing a selected name.
    desktop.key(main, "z")
    time.sleep(0.3)
    assert desktop.focused() == ("Edit", NAME)
    assert desktop.reg_value("userline") in (0, 1), "the guess was saved once answered"
