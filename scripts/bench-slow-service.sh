#!/usr/bin/env bash
# Start-up against an authentication server that answers the version check
# late, under Wine with the fake service: for each delay (seconds), when the
# starting sign and the login window show, and which server the session then
# talks to (115 the authentication server, 218 the backup server).
#   bash scripts/bench-slow-service.sh [delay ...]   (default 0 3 6 10 14 17)
#   LANDU_EXE   the exe to measure (default build/windows/win32/landu.exe)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --in-namespace ]; then
  bash scripts/setup.sh
  [ -n "${LANDU_EXE:-}" ] || bash scripts/build.sh windows
  exec unshare -n bash "$0" --in-namespace "$@"
fi
shift
ip link set lo up
export LANDU_E2E_FIRST_DISPLAY=${LANDU_E2E_FIRST_DISPLAY:-60} LANDU_E2E_PREFIX_NAME=wine-bench-
/usr/bin/python3 bench/e2e/bench_slow_service.py "$@"
