#!/usr/bin/env bash
# Time to rank 42 bridge servers, 10 of them silent, through the client's own
# code under Wine (bench/ranking_bench.cpp), against `fping -c1 -t500` on the
# same addresses, run alternately. Prints every run, the medians and their
# ratio.
#
# Everything runs in a network namespace of its own (root needed): the 32
# addresses 127.0.0.1-32 answer on loopback; 10.77.0.2-11 belong to a second
# namespace, joined by a veth pair, that ignores echo requests
# (net.ipv4.icmp_echo_ignore_all=1), so they take each echo and never answer.
#
#   bash scripts/bench-ranking.sh [runs]            (default 5 of each)
#   bash scripts/bench-ranking.sh --with-silent-hosts COMMAND [ARGS...]
#       runs COMMAND in the same setup instead, with LANDU_SILENT_ADDRESSES set
#       to the ten silent addresses (tests/windows/icmp_test.cpp reads it).
#
#   LANDU_BENCH_BUILD   MinGW build tree (default build/bench-ranking; made if missing)
#   LANDU_BENCH_PREFIX  Wine prefix (default /tmp/landu-bench-prefix)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${LANDU_RANKING_NS:-}" != 1 ]; then
  LANDU_RANKING_NS=1 exec unshare -n bash "$0" "$@"
fi

. tools/silent-hosts.sh

cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  silent_hosts_down
}
trap cleanup EXIT

silent_hosts_up

if [ "${1:-}" = --with-silent-hosts ]; then
  shift
  LANDU_SILENT_ADDRESSES=$(silent_addresses | paste -sd,) "$@"
  exit
fi

runs=${1:-5}
build=${LANDU_BENCH_BUILD:-build/bench-ranking}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLANDU_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
fi
cmake --build "$build" --target landu_ranking_bench -j"${LANDU_JOBS:-2}" >/dev/null
exe=$build/bench/landu_ranking_bench.exe

export LANDU_WINEPREFIX=${LANDU_BENCH_PREFIX:-/tmp/landu-bench-prefix}
. tools/wine-env.sh
bash tools/wine-prefix.sh
wineserver -p
LC_ALL=$LANDU_LC_ALL wine cmd /c exit >/dev/null 2>&1 </dev/null

# 21 per side, as the service lists them: 16 answering and 5 silent each.
addresses=()
for i in $(seq 1 16); do addresses+=("127.0.0.$i"); done
mapfile -t silent < <(silent_addresses)
addresses+=("${silent[@]:0:5}")
for i in $(seq 17 32); do addresses+=("127.0.0.$i"); done
addresses+=("${silent[@]:5:5}")

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

run_client() {
  LC_ALL=$LANDU_LC_ALL wine "$exe" "${addresses[@]}" 2>/dev/null </dev/null
}

# One untimed run: the exe's first start loads more than later ones.
run_client >/dev/null

client_wall=() client_inner=() fping_wall=()
for i in $(seq "$runs"); do
  start=$(now_ms)
  out=$(run_client)
  client_wall+=($(($(now_ms) - start)))
  client_inner+=("$(sed -n 's/^elapsed_ms=//p' <<<"$out" | tr -d '\r')")
  silent_seen=$(grep -c ' 999' <<<"$out" || true)

  start=$(now_ms)
  fping -q -c1 -t500 "${addresses[@]}" >/dev/null 2>&1 || true  # silent hosts make it fail
  fping_wall+=($(($(now_ms) - start)))

  echo "run $i: client ${client_inner[-1]} ms ranking (${client_wall[-1]} ms with Wine's process start," \
    "$silent_seen results 999), fping ${fping_wall[-1]} ms"
done

m_inner=$(printf '%s\n' "${client_inner[@]}" | median)
m_wall=$(printf '%s\n' "${client_wall[@]}" | median)
m_fping=$(printf '%s\n' "${fping_wall[@]}" | median)
echo "median over $runs runs: client ranking $m_inner ms, client process $m_wall ms, fping $m_fping ms"
awk -v a="$m_inner" -v w="$m_wall" -v f="$m_fping" \
  'BEGIN {printf "ratio client/fping: %.2f (ranking alone), %.2f (whole process)\n", a / f, w / f}'
