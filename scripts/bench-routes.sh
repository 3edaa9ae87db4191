#!/usr/bin/env bash
# Builds the route manager's benchmark natively (Release, no tests) and runs it.
#   scripts/bench-routes.sh [benchmark options, e.g. --benchmark_repetitions=5]
# The build goes to build/bench-routes, or to $LANDU_BENCH_BUILD.
#
#   scripts/bench-routes.sh --wine [repetitions]      (default 5; root needed)
# times the whole InstallRoutes per route set under Wine, through the client's
# real route adapters, and the WMI query alone (bench/routes_wine_bench.cpp),
# inside a network namespace of its own with a tunnel stand-in
# (tools/tunnel-interface.sh). Wine's route calls change nothing.
#   LANDU_BENCH_WIN_BUILD  MinGW build tree (default build/bench-routes-win; made if missing)
#   LANDU_BENCH_PREFIX     Wine prefix (default /tmp/landu-bench-prefix)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --wine ]; then
  shift
  if [ "${LANDU_ROUTES_NS:-}" != 1 ]; then
    build=${LANDU_BENCH_WIN_BUILD:-build/bench-routes-win}
    if [ ! -f "$build/build.ninja" ]; then
      cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLANDU_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
    fi
    cmake --build "$build" --target landu_route_wine_bench -j"${LANDU_JOBS:-2}" >/dev/null
    LANDU_ROUTES_NS=1 LANDU_BENCH_WIN_BUILD=$build exec unshare -n bash "$0" --wine "$@"
  fi
  ip link set lo up
  . tools/tunnel-interface.sh
  tunnel_interface_up
  export LANDU_WINEPREFIX=${LANDU_BENCH_PREFIX:-/tmp/landu-bench-prefix}
  . tools/wine-env.sh
  bash tools/wine-prefix.sh
  trap 'wineserver -k 2>/dev/null' EXIT
  wineserver -p
  LC_ALL=$LANDU_LC_ALL wine cmd /c exit >/dev/null 2>&1 </dev/null
  echo "tunnel stand-in $LANDU_TUNNEL_ADDRESS, interface index $LANDU_TUNNEL_IFINDEX"
  LC_ALL=$LANDU_LC_ALL wine "$LANDU_BENCH_WIN_BUILD/bench/landu_route_wine_bench.exe" "$@" \
    </dev/null | tr -d '\r'
  exit
fi
build=${LANDU_BENCH_BUILD:-build/bench-routes}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLANDU_TESTS=OFF >/dev/null
if ! cmake --build "$build" --target landu_route_bench -j"${LANDU_JOBS:-2}"; then
  echo "bench-routes: no benchmark target; is Google Benchmark installed (libbenchmark-dev)?" >&2
  exit 1
fi
"$build/core/landu_route_bench" "$@"
