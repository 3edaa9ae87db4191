#!/usr/bin/env bash
# Time from the connected notification to the status window on the screen,
# under Wine with the scripted RAS and the fake service (median of N runs).
#   bash scripts/bench-handover.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --in-namespace ]; then
  bash scripts/setup.sh
  bash scripts/build.sh windows
  exec unshare -n bash "$0" --in-namespace "${1:-5}"
fi
ip link set lo up
. tools/tunnel-interface.sh
tunnel_interface_up
export LANDU_E2E_FIRST_DISPLAY=${LANDU_E2E_FIRST_DISPLAY:-60} LANDU_E2E_PREFIX_NAME=wine-bench-
/usr/bin/python3 bench/e2e/bench_handover.py "${2:-5}"
