#!/usr/bin/env bash
# Shows 岚渡 running: builds landu.exe, then runs it under Wine against a local
# stand-in for the service (tests/fake_service, answers in demo.json), inside
# a network namespace that has only loopback, so nothing leaves this machine.
# Wine's Remote Access Service is a stub, so the scripted one
# (tools/windows/rasapi32) is installed as the prefix's own rasapi32: every
# dial connects, and its calls are logged to build/demo/rassim.log.
#
# With a reachable $DISPLAY the client opens there and the demo lasts until it
# is closed: the drop-downs fill with the demo's servers and their times, and
# Enter or the login button dials. Otherwise it runs on a private Xvfb
# display: after a few seconds a screenshot is saved to build/demo/landu.png,
# then the first-run notice is answered, a dial started (screenshot
# build/demo/landu-dialing.png), the connection reaches the tray
# (landu-connected.png), the icon brings back the status window in its
# detailed view (landu-status.png), opens the tray menu (landu-tray-menu.png),
# 断 开 disconnects, and the run ends.
#   LANDU_DEMO_PREFIX  Wine prefix of the demo (default /tmp/landu-demo-prefix)
#   LANDU_EXE          the exe to run (default build/windows/win32/landu.exe);
#                      rasapi32.dll is taken from the same build tree
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --in-namespace ]; then
  bash scripts/setup.sh
  bash scripts/build.sh windows
  exec unshare -n bash "$0" --in-namespace
fi

ip link set lo up
export LANDU_WINEPREFIX=${LANDU_DEMO_PREFIX:-/tmp/landu-demo-prefix}
. tools/wine-env.sh
. tools/xvfb.sh
bash tools/wine-prefix.sh

out=$PWD/build/demo
mkdir -p "$out"
export LANDU_BROWSER_LOG=$out/browser.log
exe=${LANDU_EXE:-$PWD/build/windows/win32/landu.exe}
pids=()

# The scripted RAS as the prefix's own rasapi32, in the system directory the
# client loads it from; "n": Wine takes it in place of its stub.
rassim=$(dirname "$exe")/../tools/windows/rasapi32/rasapi32.dll
bash tools/wine-prefix.sh --ras-simulator "$rassim"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;rasapi32=n"
export LANDU_RASSIM_LOG=$out/rassim.log
rm -f "$LANDU_RASSIM_LOG"

cleanup() {
  wineserver -k 2>/dev/null || true  # the client first, while its display lives
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

wine_cmd() { LC_ALL=$LANDU_LC_ALL wine "$@" </dev/null >/dev/null 2>&1; }

own_display=0
if [ -z "${DISPLAY:-}" ] || ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  own_display=1
  start_xvfb
fi

wineserver -p
# The client reads its service hosts from the settings; point them here, and
# let Wine hand web pages to a script that records them instead of a browser.
for name in AuthHost BackupHost WebHost; do
  wine_cmd reg add 'HKLM\SOFTWARE\LOXA' /v "$name" /t REG_SZ /d 127.0.0.1 /f
done
# The demo dials as the guest, whose disconnect starts a five-minute wait:
# a new demo starts without it.
wine_cmd reg delete 'HKLM\SOFTWARE\LOXA' /v interval /f || true
wine_cmd reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$PWD/tools/browser-capture.sh" /f

rm -f "$out/service.log"
python3 tests/fake_service/fake_service.py --config tests/fake_service/demo.json \
  --log "$out/service.log" >"$out/service.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$out/service.out" 2>/dev/null && break; sleep 0.1; done

echo "demo: starting landu.exe on $DISPLAY (service stand-in on 127.0.0.1:443, :99, :80)"
LC_ALL=$LANDU_LC_ALL wine "$exe" </dev/null >"$out/wine.log" 2>&1 &
landu=$!
pids+=($landu)

# The first visible window with this exact title, if any.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }

if ((own_display)); then
  for _ in $(seq 300); do
    [ -n "$(window_named 岚渡)" ] && break
    kill -0 "$landu" 2>/dev/null || break
    sleep 0.1
  done
  sleep 3  # let the server list arrive and the window settle
  import -window root "$out/landu.png"
  echo "demo: screenshot saved to $out/landu.png"
  notice=$(window_named 网桥提示)
  if [ -n "$notice" ]; then
    xdotool windowfocus --sync "$notice" key Return
    for _ in $(seq 50); do [ -z "$(window_named 网桥提示)" ] && break; sleep 0.1; done
  fi
  main=$(window_named 岚渡)
  if [ -n "$main" ]; then
    xdotool windowfocus --sync "$main" key Return  # the guest account "test" dials
    sleep 1.2
    import -window root "$out/landu-dialing.png"
    echo "demo: screenshot of the dial saved to $out/landu-dialing.png"
    # Connected: the status window shows for a moment, then only the tray
    # icon remains; a click on the icon brings the window back.
    for _ in $(seq 100); do [ -n "$(window_named 岚渡已连接)" ] && break; sleep 0.1; done
    import -window root "$out/landu-connected.png"
    echo "demo: screenshot of the connection saved to $out/landu-connected.png"
    # Into the tray 100 ms after it shows (Wine without a window manager may
    # take a moment more to take it off the screen).
    for _ in $(seq 50); do [ -z "$(window_named 岚渡已连接)" ] && break; sleep 0.1; done
    tray=$(window_named 'Wine System Tray')
    if [ -n "$tray" ]; then
      xdotool mousemove --window "$tray" 8 8 click 1
      for _ in $(seq 50); do [ -n "$(window_named 岚渡已连接)" ] && break; sleep 0.1; done
      sleep 0.5
      status=$(window_named 岚渡已连接)
      [ -n "$status" ] && xdotool mousemove --window "$status" 230 56 click 1  # the detailed view
      sleep 3  # a few seconds of traffic
      import -window root "$out/landu-status.png"
      echo "demo: screenshot of the status window saved to $out/landu-status.png"
      xdotool mousemove --window "$tray" 8 8 click 3
      sleep 1
      import -window root "$out/landu-tray-menu.png"
      # A click elsewhere closes the menu; then 断 开 (detailed view):
      # disconnect, report, end.
      xdotool mousemove 500 20 click 1  # the desktop: a press on the window would drag it
      sleep 0.5
      [ -n "$status" ] && xdotool mousemove --window "$status" 88 360 click 1
      for _ in $(seq 100); do kill -0 "$landu" 2>/dev/null || break; sleep 0.1; done
      echo "demo: disconnected; the tray menu is in $out/landu-tray-menu.png"
    fi
  fi
else
  wait "$landu" || true
fi
echo "demo: requests the service received are in $out/service.log, RAS calls in $out/rassim.log"
