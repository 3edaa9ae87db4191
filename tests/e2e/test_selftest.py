"""The line self-test window under Wine: opened from the login window's link
"线路自检" at once, however slow the name lookups, its four test sites
resolved or replaced by their fallback addresses, and the times shown after
测速."""

import re
import subprocess
import time

from harness import SETTINGS_KEY
from places import (EXIT_BUTTON, MAIN, NOTICE, RESULT_BOXES, SELF_TEST, SELF_TEST_LINK, SELF_TEST_SIZE,
                    TEST_BUTTON, texts_in)

RESULT = re.compile(r"\d+ms")
# With only loopback, looking up an unknown name waits for a name server
# that cannot be reached; the window must not wait for it.
OPENS_WITHIN_S = 5


def neighbours():
    """Addresses the kernel has asked for on the links: each address pinged
    beyond loopback leaves an entry, answered or not."""
    out = subprocess.run(["ip", "-4", "neigh", "show"], capture_output=True, text=True, check=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.strip()}


def forget_neighbours(addresses):
    for address in addresses:
        subprocess.run(["ip", "neigh", "flush", "to", address], capture_output=True)


def results(desktop, since):
    """The four result labels as last drawn after `since` (None: not drawn)."""
    drawn = desktop.drawn()[since:]
    return [next(reversed(texts_in(drawn, box)), None) for box in RESULT_BOXES]


def wait_results(desktop, since, timeout=60):
    def all_four():
        shown = results(desktop, since)
        return shown if all(shown) else None
    return desktop.wait_for(all_four, timeout)


def open_self_test(desktop, main):
    since = desktop.mark()
    desktop.click(main, *SELF_TEST_LINK)
    return desktop.wait_window(SELF_TEST, OPENS_WITHIN_S), since


def test_self_test_resolves_its_sites_and_shows_their_times(desktop, silent_addresses, timing):
    unused_fallback, silent_fallback = silent_addresses[6:8]
    forget_neighbours([unused_fallback, silent_fallback])
    # A name that resolves (its fallback must stay unused), two that do not,
    # one of whose fallbacks never answers, and a dotted address.
    desktop.seed_settings(TestSites=f"localhost={unused_fallback},nosuch.invalid={silent_fallback},"
                                    f"127.0.0.3=127.0.0.9,unknown.invalid=127.0.0.4")
    desktop.reg_add(SETTINGS_KEY, "userline", 0)  # no first-run notice
    desktop.serve({443: {"/clientversion.asp": "20160101",
                         "/serverlistnew.asp": "list:127.0.0.2|联通1号线路#127.0.0.3|电信1号线路"}})
    notice_shown = desktop.watch(NOTICE)
    desktop.launch()
    main = desktop.wait_window(MAIN)

    started = time.monotonic()
    window, since = open_self_test(desktop, main)
    timing("window_open_s", time.monotonic() - started)
    assert desktop.geometry(window)[2:] == SELF_TEST_SIZE
    desktop.wait_drawn(SELF_TEST, since)
    desktop.click(window, *TEST_BUTTON)  # before the lookups are done: the test runs when they are
    first = wait_results(desktop, since)
    timing("results_after_s", time.monotonic() - started)
    desktop.screenshot("results")

    assert all(RESULT.fullmatch(r) for r in first), first
    assert first[1] == "999ms"
    seen = neighbours()
    assert silent_fallback in seen, "the unresolved name's fallback is pinged"
    assert unused_fallback not in seen, "a resolved name's fallback is not"

    # Another test replaces the four results.
    again = desktop.mark()
    desktop.click(window, *TEST_BUTTON)
    second = wait_results(desktop, again, 10)
    assert all(RESULT.fullmatch(r) for r in second) and second[1] == "999ms", second

    desktop.click(window, *EXIT_BUTTON)
    desktop.wait_gone(window)
    assert desktop.foreground() == ("LanduForm1", MAIN)

    # Opened again: no results until the next test.
    window, since = open_self_test(desktop, main)
    desktop.wait_drawn(SELF_TEST, since)
    desktop.screenshot("reopened")
    assert results(desktop, since) == [""] * 4
    desktop.click(window, *EXIT_BUTTON)
    desktop.wait_gone(window)
    assert not notice_shown.stop()
