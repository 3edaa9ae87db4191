import os
import subprocess

import pytest

from harness import PREFIX_NAME, REPO, RESULTS, Desktop, make_template


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "no_window_manager: the test's display runs without a window manager")


@pytest.fixture(scope="session")
def wine_template():
    """A stopped Wine prefix that every test copies; made once, named like
    the tests' prefixes so that runs side by side keep to their own."""
    return make_template(os.environ.get("LANDU_E2E_TEMPLATE", f"/tmp/{PREFIX_NAME}template"))


@pytest.fixture
def desktop(request, wine_template, tmp_path):
    """A fresh Wine prefix with its own wineserver and X display, settings
    pointing at 127.0.0.1 and browser pages recorded; torn down afterwards."""
    d = Desktop(request.node.name, wine_template, tmp_path,
                window_manager=request.node.get_closest_marker("no_window_manager") is None)
    try:
        d.seed_settings()
        yield d
    finally:
        d.close()


def _silent_hosts(command, peer):
    script = f'. tools/silent-hosts.sh; silent_peer={peer}; {command}'
    return subprocess.run(["bash", "-c", script], cwd=REPO, capture_output=True, text=True)


def _loopback_only_namespace():
    """True inside a network namespace of our own that nothing was added to yet
    (scripts/in-namespace.sh adds only the tunnel stand-in)."""
    with open("/proc/self/net/dev") as f:  # per namespace, unlike /sys/class/net
        interfaces = {line.split(":", 1)[0].strip() for line in f.readlines()[2:]}
    return os.geteuid() == 0 and interfaces <= {"lo", "landu-tun0"}


@pytest.fixture(scope="session")
def silent_addresses():
    """Ten addresses that take pings and never answer (tools/silent-hosts.sh).
    scripts/in-namespace.sh sets them up and names them in
    LANDU_SILENT_ADDRESSES; without it they are set up here when this is a
    loopback-only namespace of our own, and otherwise their tests are skipped."""
    named = os.environ.get("LANDU_SILENT_ADDRESSES")
    if named:
        yield named.split(",")
        return
    if not _loopback_only_namespace():
        pytest.skip("no silent hosts: run inside `unshare -n` as root (scripts/in-namespace.sh)")
    peer = f"landu-silent-e2e-{os.getpid()}"
    up = _silent_hosts("silent_hosts_up >&2 && silent_addresses", peer)
    if up.returncode != 0:
        _silent_hosts("silent_hosts_down", peer)
        pytest.skip(f"silent hosts could not be set up: {up.stderr.strip()}")
    try:
        yield up.stdout.split()
    finally:
        _silent_hosts("silent_hosts_down", peer)


@pytest.fixture
def timing(request):
    """Records a measured time (seconds) of this test in build/results/e2e-timings.tsv."""
    def record(name, seconds):
        RESULTS.mkdir(parents=True, exist_ok=True)
        with open(RESULTS / "e2e-timings.tsv", "a") as f:
            f.write(f"{request.node.name}\t{name}\t{seconds:.2f}\n")
    return record
