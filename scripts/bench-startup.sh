#!/usr/bin/env bash
# Start-up time of landu.exe under Wine: from process start until the login
# window is visible (polled with xdotool every 20 ms), against the local
# service stand-in, with a warm wineserver. Prints every run and the median.
#   bash scripts/bench-startup.sh [runs]      (default 5)
#   LANDU_EXE          the exe to measure (default build/windows/win32/landu.exe)
#   LANDU_BENCH_PREFIX Wine prefix (default /tmp/landu-bench-prefix)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

if [ "${LANDU_BENCH_NS:-}" != 1 ]; then
  LANDU_BENCH_NS=1 exec unshare -n bash "$0" "$@"
fi

ip link set lo up
export LANDU_WINEPREFIX=${LANDU_BENCH_PREFIX:-/tmp/landu-bench-prefix}
. tools/wine-env.sh
. tools/xvfb.sh
bash tools/wine-prefix.sh
exe=${LANDU_EXE:-$PWD/build/windows/win32/landu.exe}
work=$(mktemp -d /tmp/landu-bench.XXXXXX)
export LANDU_BROWSER_LOG=$work/browser.log
pids=()

cleanup() {
  wineserver -k 2>/dev/null || true  # the client first, while its display lives
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

wine_cmd() { LC_ALL=$LANDU_LC_ALL wine "$@" </dev/null >/dev/null 2>&1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
login_visible() { xdotool search --onlyvisible --name '^岚渡$' >/dev/null 2>&1; }

start_xvfb

python3 tests/fake_service/fake_service.py --config tests/fake_service/demo.json \
  --log "$work/service.log" >"$work/service.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$work/service.out" 2>/dev/null && break; sleep 0.1; done

# Warm up: a persistent wineserver with Wine's own services already running.
wineserver -p
for name in AuthHost BackupHost WebHost; do
  wine_cmd reg add 'HKLM\SOFTWARE\LOXA' /v "$name" /t REG_SZ /d 127.0.0.1 /f
done
wine_cmd reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$PWD/tools/browser-capture.sh" /f

times=()
for i in $(seq "$runs"); do
  start=$(now_ms)
  LC_ALL=$LANDU_LC_ALL wine "$exe" </dev/null >"$work/wine-$i.log" 2>&1 &
  landu=$!
  until login_visible; do
    if ! kill -0 "$landu" 2>/dev/null; then
      echo "run $i: landu.exe ended before its window showed:" >&2
      cat "$work/wine-$i.log" >&2
      exit 1
    fi
    sleep 0.02
  done
  elapsed=$(($(now_ms) - start))
  times+=("$elapsed")
  echo "run $i: ${elapsed} ms"
  kill "$landu" 2>/dev/null || true
  wait "$landu" 2>/dev/null || true
  # The next copy must not find this one still running.
  while login_visible; do sleep 0.02; done
done

printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 }
  END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "median of %d runs: %d ms\n", NR, m }'
