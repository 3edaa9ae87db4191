"""A whole connection under Wine told to be each Windows the client knows
(its per-program Version for landu.exe): the version the client reads and the
running system's own, the version code, and the routes that follow from it:
how the tunnel is found, the metric and the default route's removal. The
records the dial hands RAS for each code are checked in test_dialing.py."""

import os
import re

import pytest

from test_connected import connect
from test_diagnostic_log import events
from test_dialing import CONNECTED, log_in, wait_status

ROUTES = re.compile(r"routes: set (\S+): (\d+) routes, (\d+) refused; "
                    r"default route removal (\d+); metric (\d+)")
TUNNEL = re.compile(r"routes: tunnel (\S+) on interface (\d+)")

# Wine's version, what the client then reads (GetVersionExA and RtlGetVersion
# agree under Wine), its code, the metric, and whether the tunnel's interface
# is found: by the adapter list (2000) or the tunnel subnet's route (Vista and
# later); XP's search for the default route finds none in the test namespace.
VERSIONS = [
    ("win2k", "5.0", -4, 1, True),
    ("winxp", "5.1", -3, 1, False),
    ("win7", "6.1", 3, 306, True),
    # The manifest declares Windows 10, so Wine reports 10.0 rather than 6.2.
    ("win10", "10.0", 0, 306, True),
]


def log_texts(desktop):
    found = sorted(desktop.prefix.glob("drive_c/users/*/**/Landu/landu.log"))
    return [text for _, text in events(found[0])] if found else []


@pytest.mark.parametrize("version, reported, code, metric, interface_found", VERSIONS,
                         ids=[v[0] for v in VERSIONS])
def test_a_connection_under_each_windows_version(desktop, version, reported, code, metric,
                                                 interface_found):
    desktop.set_windows_version(version)
    main = connect(desktop)
    since = log_in(desktop, main, "member01", "secret9")
    wait_status(desktop, CONNECTED, since)
    desktop.wait_drawn("您是VIP用户", since=since, timeout=30)  # the routes answered OK

    def routes_logged():
        texts = log_texts(desktop)
        return texts if any(ROUTES.search(t) for t in texts) else None
    routes_logged.__name__ = "the routes in the log"
    texts = desktop.wait_for(routes_logged, 20)

    assert f"start-up: Windows {reported} (platform 2) reported, {reported} (platform 2) running" in texts
    assert f"start-up: Windows version code {code}" in texts
    assert not [t for t in texts if "compatibility mode" in t]

    address, interface = TUNNEL.search(next(t for t in texts if TUNNEL.search(t))).groups()
    assert address == "172.24.0.2"
    if interface_found:
        assert interface == os.environ["LANDU_TUNNEL_IFINDEX"]
    tag, count, refused, removal, used_metric = ROUTES.search(
        next(t for t in texts if ROUTES.search(t))).groups()
    assert (tag, refused, removal, int(used_metric)) == ("\\telip.lx", "0", "0", metric)
    assert int(count) > 100
    assert "routes: OK in " in " ".join(texts)
