#!/usr/bin/env bash
# Builds the route manager's benchmark natively (Release, no tests) and runs it.
#   scripts/bench-routes.sh [benchmark options, e.g. --benchmark_repetitions=5]
# The build goes to build/bench-routes, or to $LANDU_BENCH_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LANDU_BENCH_BUILD:-build/bench-routes}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLANDU_TESTS=OFF >/dev/null
if ! cmake --build "$build" --target landu_route_bench -j"${LANDU_JOBS:-2}"; then
  echo "bench-routes: no benchmark target; is Google Benchmark installed (libbenchmark-dev)?" >&2
  exit 1
fi
"$build/core/landu_route_bench" "$@"
