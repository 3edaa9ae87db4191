#!/usr/bin/env bash
# How long a thread that writes to the diagnostic log waits, under Wine: the
# client's buffered log (bench/log_bench.cpp) against one file write per line.
# Prints the per-call median, 99th and 99.9th percentile and worst of each,
# for each run.
#
#   bash scripts/bench-log.sh [runs] [events] [pause_every] [pause_ms]
#       (default 3 runs of 20000 events, 1 ms pause after every 100)
#
#   LANDU_BENCH_BUILD   MinGW build tree (default build/bench-log; made if missing)
#   LANDU_BENCH_PREFIX  Wine prefix (default /tmp/landu-bench-prefix)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
build=${LANDU_BENCH_BUILD:-build/bench-log}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLANDU_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
fi
cmake --build "$build" --target landu_log_bench -j"${LANDU_JOBS:-2}" >/dev/null
exe=$build/bench/landu_log_bench.exe

export LANDU_WINEPREFIX=${LANDU_BENCH_PREFIX:-/tmp/landu-bench-prefix}
. tools/wine-env.sh
bash tools/wine-prefix.sh
wineserver -p 2>/dev/null || true  # already running for this prefix: fine
trap 'wineserver -k 2>/dev/null' EXIT
LC_ALL=$LANDU_LC_ALL wine cmd /c exit >/dev/null 2>&1 </dev/null

for i in $(seq "$runs"); do
  folder='C:\landu-log-bench-'$i
  echo "run $i"
  LC_ALL=$LANDU_LC_ALL wine "$exe" "$folder" "${2:-20000}" "${3:-100}" "${4:-1}" 2>/dev/null </dev/null | tr -d '\r'
  rm -rf "$WINEPREFIX/drive_c/landu-log-bench-$i"
done
