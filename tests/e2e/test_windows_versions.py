"""A whole connection under Wine told to be each Windows the client knows
(its per-program Version for landu.exe): the version the client reads and the
running system's own, the version code, and the routes that follow from it:
how the tunnel is found, the metric and the default route's removal. The
records the dial hands RAS for each code are checked in test_dialing.py."""

import contextlib
import os
import re
import subprocess

import pytest

from test_connected import connect
from test_diagnostic_log import events
from test_dialing import CONNECTED, log_in, wait_status

ROUTES = re.compile(r"routes: set (\S+): (\d+) routes, (\d+) refused; "
                    r"default route removal (\d+); metric (\d+)")
TUNNEL = re.compile(r"routes: tunnel (\S+) on interface (\d+)")

# Wine's version, what the client then reads (GetVersionExA and RtlGetVersion
# agree under Wine), its code, the metric, and whether the tunnel has the
# default route, as the XP entry's remote-default-gateway option gives it. The
# tunnel's interface is found in the adapter list (2000), by the default route
# (XP) or by the tunnel subnet's route (Vista and later).
VERSIONS = [
    ("win2k", "5.0", -4, 1, False),
    ("winxp", "5.1", -3, 1, True),
    ("win7", "6.1", 3, 306, False),
    # The manifest declares Windows 10, so Wine reports 10.0 rather than 6.2.
    ("win10", "10.0", 0, 306, False),
]
TUNNEL_DEVICE = "landu-tun0"  # tools/tunnel-interface.sh


def namespace_interfaces():
    with open("/proc/self/net/dev") as f:  # this network namespace's own
        return {line.split(":", 1)[0].strip() for line in f.readlines()[2:]}


@contextlib.contextmanager
def default_route_through_the_tunnel(wanted):
    """The default route through the tunnel stand-in, only inside the namespace
    scripts/in-namespace.sh made (loopback, the tunnel stand-in and the silent
    hosts' link): never on a machine's own network."""
    route = ["default", "dev", TUNNEL_DEVICE]
    if wanted:
        if not namespace_interfaces() <= {"lo", TUNNEL_DEVICE, "lsilent0"}:
            pytest.skip("the tunnel's default route is made only in scripts/in-namespace.sh's namespace")
        subprocess.run(["ip", "route", "add", *route], check=True)
    try:
        yield
    finally:
        if wanted:
            subprocess.run(["ip", "route", "del", *route], check=False)


def log_texts(desktop):
    # The machine's data folder (%ProgramData%\Landu), wherever the system
    # Wine plays puts it.
    found = sorted(desktop.prefix.glob("drive_c/**/Landu/landu.log"))
    return [text for _, text in events(found[0])] if found else []


@pytest.mark.parametrize("version, reported, code, metric, default_route", VERSIONS,
                         ids=[v[0] for v in VERSIONS])
def test_a_connection_under_each_windows_version(desktop, version, reported, code, metric,
                                                 default_route):
    desktop.set_windows_version(version)
    with default_route_through_the_tunnel(default_route):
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
    assert (address, interface) == ("172.24.0.2", os.environ["LANDU_TUNNEL_IFINDEX"])
    tag, count, refused, removal, used_metric = ROUTES.search(
        next(t for t in texts if ROUTES.search(t))).groups()
    assert (tag, refused, removal, int(used_metric)) == ("\\telip.lx", "0", "0", metric)
    assert int(count) > 100
    assert "routes: OK in " in " ".join(texts)
