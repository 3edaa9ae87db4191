#!/usr/bin/env bash
# Builds the libFuzzer targets of core/fuzz with clang (address and undefined
# behaviour sanitizers) and runs each for its share of the time. Prints every
# target's executions and findings; exits non-zero when the build fails, a
# target does not run to its end, or anything was found.
#   bash scripts/fuzz.sh [seconds]    total time, shared evenly (default 600)
#   LANDU_FUZZ_BUILD   build tree (default build/fuzz); the growing corpus and
#                      any findings stay there, under corpus/ and findings/
#   LANDU_FUZZ_FRESH=1 start from the committed seeds (core/fuzz/corpus) alone,
#                      without an earlier run's corpus or findings (the tests)
#   LANDU_FUZZ_SEED    libFuzzer's random seed (default: a new one each run)
#   LANDU_FUZZ_JUNIT   also write the outcome, one case per target, as JUnit XML
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-600}
build=${LANDU_FUZZ_BUILD:-build/fuzz}
targets=(server_list numbers)
declare -A max_len=([server_list]=8192 [numbers]=64)

mkdir -p "$build"
# The build's output is kept and shown when it fails: a target that no longer
# builds must never look like a quiet run.
if ! { cmake -S core/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" -j"${LANDU_JOBS:-2}"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "fuzz: the targets did not build (core/fuzz/CMakeLists.txt; output above)" >&2
  exit 1
fi
if [ "${LANDU_FUZZ_FRESH:-0}" = 1 ]; then
  rm -rf "$build/corpus" "$build/findings"
fi

each=$((total / ${#targets[@]}))
status=0
summary=()
junit=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  cp -n core/fuzz/corpus/"$target"/* "$corpus"/
  log=$build/$target.log
  echo "fuzz_$target: ${each}s"
  seed=()
  [ -n "${LANDU_FUZZ_SEED:-}" ] && seed=(-seed="$LANDU_FUZZ_SEED")
  "$build/fuzz_$target" -max_total_time="$each" -max_len="${max_len[$target]}" \
    -dict=core/fuzz/"$target".dict -artifact_prefix="$findings/" -print_final_stats=1 \
    "${seed[@]}" "$corpus" >"$log" 2>&1 || status=1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -type f | wc -l)
  line="fuzz_$target: ${runs:-?} executions in ${each}s, $found finding(s), corpus $(ls "$corpus" | wc -l) inputs"
  summary+=("$line")
  failure=""
  if [ -z "$runs" ]; then
    status=1
    failure="did not run to its end"
    echo "fuzz_$target did not run to its end:" >&2
    tail -n 20 "$log" >&2
  fi
  if [ "$found" -gt 0 ]; then
    status=1
    failure="$found finding(s) in $findings"
    grep -m1 -A20 -E '^==[0-9]+==ERROR|check failed|runtime error' "$log" || true
    find "$findings" -type f
  fi
  case_xml="<testcase classname=\"fuzz\" name=\"fuzz_$target\" time=\"$each\">"
  [ -n "$failure" ] && case_xml+="<failure message=\"$failure\"/>"
  junit+=("$case_xml<system-out>$line</system-out></testcase>")
done
printf '%s\n' "${summary[@]}"
if [ -n "${LANDU_FUZZ_JUNIT:-}" ]; then
  mkdir -p "$(dirname "$LANDU_FUZZ_JUNIT")"
  { echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuite name=\"fuzz\" tests=\"${#targets[@]}\">"
    printf '%s\n' "${junit[@]}"
    echo '</testsuite>'; } >"$LANDU_FUZZ_JUNIT"
fi
exit $status
