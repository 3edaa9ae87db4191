#!/usr/bin/env bash
# Runs inside `unshare -n`: only loopback exists. Starts a Wine server for the
# whole run, then the Windows tests and the end-to-end runs.
set -uo pipefail
cd "$(dirname "$0")/.."
ip link set lo up
. tools/silent-hosts.sh
trap silent_hosts_down EXIT
silent_hosts_up || exit 1
export LANDU_SILENT_ADDRESSES=$(silent_addresses | paste -sd,)
# A stand-in for the VPN tunnel, for the route manager's tests.
. tools/tunnel-interface.sh
tunnel_interface_up || exit 1
. tools/wine-env.sh
bash tools/wine-prefix.sh || exit 1
wineserver -p
# Start Wine's own services now, with their output away from ctest's pipes
# (a pipe they inherit keeps a test "running" until they end).
LC_ALL=$LANDU_LC_ALL wine cmd /c exit >/dev/null 2>&1 </dev/null
# A display of its own, with a window manager, for the Windows tests that
# need windows (tools/xvfb.sh); the end-to-end runs start their own.
. tools/xvfb.sh
pids=()
trap 'wineserver -k 2>/dev/null; kill "${pids[@]}" 2>/dev/null; silent_hosts_down' EXIT
start_xvfb "${LANDU_FIRST_DISPLAY:-90}" || exit 1
display=$DISPLAY
unset DISPLAY
status=0
DISPLAY=$display ctest --test-dir build/windows --output-on-failure --output-junit ../results/windows.xml || status=1

# The end-to-end runs give every test its own prefix, wineserver and display
# (tests/e2e/harness.py), copied from a template made once.
if [ -d tests/e2e ] && ls tests/e2e/test_*.py >/dev/null 2>&1; then
  python=python3
  $python -c 'import pytest' 2>/dev/null || python=/usr/bin/python3  # Debian's python3-pytest
  LANDU_EXE=${LANDU_EXE:-$PWD/build/windows/win32/landu.exe} \
    $python -m pytest -q -p no:cacheprovider tests/e2e --junitxml=build/results/e2e.xml || status=1
fi
exit $status
