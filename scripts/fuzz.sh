#!/usr/bin/env bash
# Builds the libFuzzer targets of core/fuzz with clang (address and undefined
# behaviour sanitizers) and runs each for its share of the time. Prints every
# target's executions and findings; exits non-zero when anything was found.
#   bash scripts/fuzz.sh [seconds]    total time, shared evenly (default 600)
#   LANDU_FUZZ_BUILD   build tree (default build/fuzz); the growing corpus and
#                      any findings stay there, under corpus/ and findings/
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-600}
build=${LANDU_FUZZ_BUILD:-build/fuzz}
targets=(server_list numbers)
declare -A max_len=([server_list]=8192 [numbers]=64)

cmake -S core/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${LANDU_JOBS:-2}" >/dev/null

each=$((total / ${#targets[@]}))
status=0
summary=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  cp -n core/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  log=$build/$target.log
  echo "fuzz_$target: ${each}s"
  "$build/fuzz_$target" -max_total_time="$each" -max_len="${max_len[$target]}" \
    -dict=core/fuzz/"$target".dict -artifact_prefix="$findings/" -print_final_stats=1 \
    "$corpus" >"$log" 2>&1 || status=1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -type f | wc -l)
  summary+=("fuzz_$target: ${runs:-?} executions in ${each}s, $found finding(s), corpus $(ls "$corpus" | wc -l) inputs")
  if [ -z "$runs" ]; then
    status=1
    echo "fuzz_$target did not run to its end:" >&2
    tail -n 20 "$log" >&2
  fi
  if [ "$found" -gt 0 ]; then
    status=1
    grep -m1 -A20 -E '^==[0-9]+==ERROR|check failed|runtime error' "$log" || true
    find "$findings" -type f
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
