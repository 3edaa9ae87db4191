#!/usr/bin/env bash
# Shows 岚渡 running: builds landu.exe, then runs it under Wine against a local
# stand-in for the service (tests/fake_service), inside a network namespace
# that has only loopback and a second namespace of its own whose servers
# answer pings after set times (tools/ping-responder.py), so nothing leaves
# this machine. Wine's Remote Access Service is a stub, so the scripted one
# (tools/windows/rasapi32) is installed as the prefix's own rasapi32: every
# dial connects, and its calls are logged to build/demo/rassim.log.
#
# With a reachable $DISPLAY the client opens there and the demo lasts until it
# is closed: the drop-downs fill with the demo's servers and their times, and
# Enter or the login button dials. Otherwise it runs on a private Xvfb
# display with a window manager and walks a whole session, saving to
# build/demo/ the screen (landu.png, landu-dialing.png, landu-connected.png,
# landu-status.png, landu-tray-menu.png) and each view cropped to its window:
#   login.png           the login window, its server list loaded
#   servers.png         a drop-down open with the servers and their times
#   selftest.png        the self-test window after 测速
#   status.png          the status window, compact view
#   status-detailed.png the detailed view after a few seconds of traffic
#   tray-menu.png       the tray menu open over the status window
# then 断 开 disconnects and the run ends.
#   LANDU_DEMO_PREFIX  Wine prefix of the demo (default /tmp/landu-demo-prefix)
#   LANDU_DEMO_DOCS    1: copy the cropped views to docs/screenshots/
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
. tools/silent-hosts.sh
silent_hosts_up
# The tunnel's stand-in, carrying the address the scripted RAS gives every
# connection (172.24.0.2): the client puts its routes through the interface
# that holds the tunnel's address, and ends a connection that has none.
. tools/tunnel-interface.sh
tunnel_interface_up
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
  silent_hosts_down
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

# The servers and the self-test's sites: hosts of the second namespace that
# answer pings after these many milliseconds, so that the lists show true,
# distinct times.
ip netns exec "$silent_peer" python3 tools/ping-responder.py \
  10.77.0.2=23 10.77.0.3=61 10.77.0.4=17 10.77.0.5=134 10.77.0.6=38 >"$out/ping-responder.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^ready' "$out/ping-responder.out" 2>/dev/null && break; sleep 0.1; done
wine_cmd reg add 'HKLM\SOFTWARE\LOXA' /v TestSites /t REG_SZ \
  /d "10.77.0.4=10.77.0.4,10.77.0.2=10.77.0.2,10.77.0.6=10.77.0.6,10.77.0.3=10.77.0.3" /f
servers="list:10.77.0.2,10.77.0.3|联通1号线路,联通2号线路#10.77.0.4,10.77.0.5|电信1号线路,电信2号线路"
cat >"$out/service.json" <<JSON
{
  "ports": [443, 99, 80],
  "answers": {
    "443": {"/clientversion.asp": "20160101", "/serverlistnew.asp": "$servers"},
    "99": {"/clientversion.asp": "20160101", "/serverlistnew.asp": "$servers"},
    "80": {"/clientrequest.asp": "", "/clientaccounting.asp": "", "/clientleftday.asp": "100"}
  }
}
JSON
rm -f "$out/service.log"
python3 tests/fake_service/fake_service.py --config "$out/service.json" \
  --log "$out/service.log" >"$out/service.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$out/service.out" 2>/dev/null && break; sleep 0.1; done

echo "demo: starting landu.exe on $DISPLAY (service stand-in on 127.0.0.1:443, :99, :80)"
LC_ALL=$LANDU_LC_ALL wine "$exe" </dev/null >"$out/wine.log" 2>&1 &
landu=$!
pids+=($landu)

# The first visible window with this exact title, if any.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }

# A window alone, as it is on the screen.
shoot_window() {  # window name
  import -window "$1" "$out/$2.png"
  echo "demo: $2.png"
}
# The screen's part that holds all the given windows, with a margin.
shoot_around() {  # name window...
  local name=$1 x0=100000 y0=100000 x1=0 y1=0 w X Y WIDTH HEIGHT
  shift
  for w in "$@"; do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    ((X < x0)) && x0=$X; ((Y < y0)) && y0=$Y
    ((X + WIDTH > x1)) && x1=$((X + WIDTH)); ((Y + HEIGHT > y1)) && y1=$((Y + HEIGHT))
  done
  x0=$((x0 > 8 ? x0 - 8 : 0)) y0=$((y0 > 8 ? y0 - 8 : 0))
  import -window root -crop "$((x1 + 8 - x0))x$((y1 + 8 - y0))+$x0+$y0" +repage "$out/$name.png"
  echo "demo: $name.png"
}
wait_window() {  # title seconds: the window's id once shown
  local id=
  for _ in $(seq $(($2 * 10))); do
    id=$(window_named "$1")
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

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
    sleep 1
    shoot_window "$main" login
    # The list of the drop-down in use (the line type's), with each server's
    # time and grade: the drop-downs of the other line types are disabled
    # and open nothing.
    list=
    for y in 231 255 280 305; do
      xdotool mousemove --window "$main" 176 "$y" click 1
      sleep 1
      list=$(xdotool search --onlyvisible --class landu.exe 2>/dev/null | grep -v -x "$main" | tail -n 1 || true)
      [ -n "$list" ] && break
    done
    xdotool mousemove --window "$main" 150 20  # off the list: no row under the mouse
    sleep 0.3
    shoot_around servers "$main" $list
    xdotool windowfocus --sync "$main" key Escape
    sleep 0.5
    # The self-test window, after 测 速 has timed its four sites.
    xdotool mousemove --window "$main" 232 333 click 1
    selftest=$(wait_window 岚渡测速软件 10)
    if [ -n "$selftest" ]; then
      sleep 0.5
      xdotool mousemove --window "$selftest" 116 267 click 1
      sleep 4
      xdotool mousemove --window "$selftest" 200 150  # off the buttons: no hover look
      sleep 0.3
      shoot_window "$selftest" selftest
      xdotool mousemove --window "$selftest" 260 267 click 1  # 退 出
      for _ in $(seq 50); do [ -z "$(window_named 岚渡测速软件)" ] && break; sleep 0.1; done
    fi
    xdotool windowfocus --sync "$main" key Return  # the guest account "test" dials
    sleep 1.2
    import -window root "$out/landu-dialing.png"
    echo "demo: screenshot of the dial saved to $out/landu-dialing.png"
    # Connected: the status window shows for a moment, then only the tray
    # icon remains; a click on the icon brings the window back.
    for _ in $(seq 100); do [ -n "$(window_named 岚渡已连接)" ] && break; sleep 0.1; done
    import -window root "$out/landu-connected.png"
    echo "demo: screenshot of the connection saved to $out/landu-connected.png"
    # Into the tray 100 ms after it shows.
    for _ in $(seq 50); do [ -z "$(window_named 岚渡已连接)" ] && break; sleep 0.1; done
    tray=$(window_named 'Wine System Tray')
    if [ -n "$tray" ]; then
      xdotool mousemove --window "$tray" 8 8 click 1
      status=$(wait_window 岚渡已连接 5)
      sleep 2
      if [ -n "$status" ]; then
        xdotool mousemove --window "$status" 150 150  # off the buttons and links
        sleep 0.3
        shoot_window "$status" status
        xdotool mousemove --window "$status" 230 56 click 1  # the detailed view
        xdotool mousemove --window "$status" 150 150
        sleep 4  # a few seconds of traffic
        shoot_window "$status" status-detailed
      fi
      import -window root "$out/landu-status.png"
      echo "demo: screenshot of the status window saved to $out/landu-status.png"
      # The tray window takes the focus first (under openbox a click focuses
      # it, and a focus change that comes after the menu has opened closes it).
      xdotool windowactivate --sync "$tray" 2>/dev/null || true
      sleep 0.5
      xdotool mousemove --window "$tray" 8 8 click 3
      sleep 1
      import -window root "$out/landu-tray-menu.png"
      menu=$(xdotool search --onlyvisible --class landu.exe 2>/dev/null | grep -v -x "${status:-none}" | tail -n 1 || true)
      shoot_around tray-menu "$tray" $menu
      # Escape closes the menu (the status window's thread runs it); then
      # 断 开 (detailed view): disconnect, report, end.
      [ -n "$status" ] && xdotool key --window "$status" Escape
      sleep 0.5
      [ -n "$status" ] && xdotool mousemove --window "$status" 88 360 click 1
      for _ in $(seq 100); do kill -0 "$landu" 2>/dev/null || break; sleep 0.1; done
      echo "demo: disconnected; the tray menu is in $out/landu-tray-menu.png"
    fi
  fi
  if [ "${LANDU_DEMO_DOCS:-}" = 1 ]; then
    mkdir -p docs/screenshots
    for name in login servers selftest status status-detailed tray-menu; do
      if [ -f "$out/$name.png" ]; then
        cp "$out/$name.png" "docs/screenshots/$name.png"
      else
        echo "demo: no $name.png to copy" >&2
        missing=1
      fi
    done
    echo "demo: views copied to docs/screenshots/"
  fi
else
  wait "$landu" || true
fi
echo "demo: requests the service received are in $out/service.log, RAS calls in $out/rassim.log"
# A session that did not get through every view (no connection, no list) fails.
exit "${missing:-0}"
