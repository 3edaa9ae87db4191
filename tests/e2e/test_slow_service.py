"""A slow line at start-up: an authentication server that answers the version
check after 8 s (past the 5 s every other exchange waits, within the 15 s the
version check waits) is still the one the session talks to ("115"), the
backup server is not asked, and meanwhile a small window says that the
client is starting; with a quick server that window never shows."""

import time

from harness import wait_until
from test_diagnostic_log import events, in_order, log_file
from test_startup import LIST_PAGE, MAIN, SERVER_LIST, UP_TO_DATE, VERSION_PAGE

STARTING = "岚渡正在启动"
DELAY_S = 8


def test_a_slow_version_check_is_waited_for_with_the_starting_sign(desktop):
    desktop.serve({443: {VERSION_PAGE: {"body": "20160101", "delay": DELAY_S}, LIST_PAGE: SERVER_LIST},
                   99: {VERSION_PAGE: "20160101"}})
    start = time.monotonic()
    desktop.launch()

    sign = desktop.wait_window(STARTING, timeout=DELAY_S)
    sign_shown = time.monotonic() - start
    desktop.screenshot("starting")
    assert not desktop.find_windows(MAIN), "the login window shows only once its load is over"

    desktop.wait_window(MAIN, timeout=DELAY_S + 20)
    main_shown = time.monotonic() - start
    assert main_shown >= DELAY_S
    assert sign_shown < DELAY_S - 2, f"the sign came {sign_shown:.1f} s after the start"
    wait_until(lambda: not desktop.find_windows(STARTING), 5, what="the sign gone")
    assert not desktop.is_viewable(sign)

    asked = [(r["port"], r["path"]) for r in desktop.requests() if r["path"] == VERSION_PAGE]
    assert asked == [(443, VERSION_PAGE)], "the backup server was asked"
    # The log's writer stores its lines a moment after they happen.
    texts = wait_until(lambda: log_texts_with(desktop, "start-up: the login window is ready"), 10,
                       what="the load's end in the log")
    in_order(texts, ["start-up: still waiting after 1000 ms: the starting sign shows",
                     "start-up: the starting sign goes after ",
                     "start-up: newest version at the authentication server: 20160101"])
    assert not any("reach" in t for t in texts), "the backup server's answer decided"


def log_texts_with(desktop, part):
    """The log's events once one of them holds `part` (else None)."""
    try:
        texts = [text for _, text in events(log_file(desktop))]
    except (AssertionError, OSError):  # its first lines are still on their way
        return None
    return texts if any(part in t for t in texts) else None


def test_a_quick_start_never_shows_the_starting_sign(desktop):
    desktop.serve(UP_TO_DATE)
    watch = desktop.watch(STARTING)
    desktop.launch()
    desktop.wait_window(MAIN)
    time.sleep(0.5)
    assert not watch.stop(), "the starting sign showed for a quick start"
