#!/usr/bin/env bash
# The client's private memory under Wine, beside trivial Wine windows measured
# in the same run: at the login window (its server list loaded) and once
# connected (the status window back from the tray in its detailed view, after
# ten seconds of traffic, the routes in).
#
#   bash scripts/bench-memory.sh
#
# What is measured: the anonymous pages of each Wine process (the one Linux
# process that runs a Windows program with its threads and Wine's code on
# both sides), the sum of the "Anonymous:" lines of /proc/PID/smaps. That is
# memory this process alone holds, that no file backs and that was written:
# heaps (the program's, Wine's Windows side and its Unix side: X11, fonts,
# graphics objects), stacks, pictures, and the pages of loaded modules that
# were written to (data, relocations; a module Wine could not map from its
# file counts whole). Not counted: address space only reserved or committed
# and never touched (Wine reserves most of the address space at start, and a
# thread's 2 MB stack is reserved whole; none of it is resident until used),
# pages read from files (code and data of modules mapped from their file,
# fonts, locale tables), and memory shared with other processes (the windows'
# surfaces, shared with the X server through MIT-SHM, Wine's shared
# sections). Wine's own reservations thus count for nothing until written.
#
# The references, started in the same prefix before the client and measured
# at the same moments: tools/windows/trivialwindow.cpp, one window and a
# message loop; and the same asking for Common Controls 6 through its
# manifest, as the client does (Wine then loads its visual styles' theme into
# the process). The ratio to the first is the figure to judge the client by.
#
# Beside each figure: the process's threads (under Wine 8 each thread started
# holds about 1 MB of written stack whatever its size, and the stack of the
# last thread that ended is kept until the next one ends), the part in Wine's
# Unix-side C heap ([heap]) and the written pages of loaded modules.
#
# Everything runs in a network namespace of its own (root needed), with the
# local service stand-in (tests/fake_service), the scripted RAS
# (tools/windows/rasapi32) and a tunnel stand-in (tools/tunnel-interface.sh),
# on its own Xvfb display with openbox. The smaps measured stay in
# build/bench-memory (LANDU_BENCH_OUT).
#
#   LANDU_BENCH_EXE     the landu.exe to measure, to compare builds side by side
#                       (default: build/windows/win32/landu.exe, built first;
#                       when set, nothing is built and the trivial windows and
#                       the scripted RAS come from build/windows as they are)
#   LANDU_BENCH_OUT     where the logs and each measured smaps go
#                       (default build/bench-memory)
#   LANDU_BENCH_PREFIX  Wine prefix (default /tmp/landu-bench-memory-prefix)
#   LANDU_FIRST_DISPLAY first X display number to try (default 51)
#   LANDU_JOBS          build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${LANDU_MEMORY_NS:-}" != 1 ]; then
  if [ -z "${LANDU_BENCH_EXE:-}" ]; then
    CMAKE_BUILD_PARALLEL_LEVEL=${LANDU_JOBS:-2} bash scripts/build.sh windows
  fi
  LANDU_MEMORY_NS=1 exec unshare -n bash "$0"
fi

ip link set lo up
. tools/tunnel-interface.sh
export LANDU_WINEPREFIX=${LANDU_BENCH_PREFIX:-/tmp/landu-bench-memory-prefix}
. tools/wine-env.sh
. tools/xvfb.sh

out=${LANDU_BENCH_OUT:-$PWD/build/bench-memory}
rm -rf "$out"
mkdir -p "$out/app"
build=$PWD/build/windows
exe=${LANDU_BENCH_EXE:-$build/win32/landu.exe}
cp "$exe" "$out/app/landu.exe"
for name in trivialwindow trivialwindow-cc6; do
  [ -f "$build/tools/windows/$name.exe" ] || { echo "bench-memory: $name.exe not built" >&2; exit 1; }
  cp "$build/tools/windows/$name.exe" "$out/app/"
done
pids=()

cleanup() {
  wineserver -k 2>/dev/null || true  # the programs first, while their display lives
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

tunnel_interface_up
bash tools/wine-prefix.sh
start_xvfb

step() { echo "bench-memory: $*"; }
fail() {
  step "FAILED: $*"
  import -window root "$out/failed.png" 2>/dev/null || true
  exit 1
}
wine_cmd() { LC_ALL=$LANDU_LC_ALL wine "$@" </dev/null >/dev/null 2>&1; }
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }
wait_for() {  # seconds, what, command...
  local limit=$(($1 * 10)) what=$2
  shift 2
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  fail "no $what after $((limit / 10)) s"
}
window_shown() { [ -n "$(window_named "$1")" ]; }
window_gone() { [ -z "$(window_named "$1")" ]; }
requested() { grep -q "$1" "$out/service.log" 2>/dev/null; }
ras_called() { grep -q "call=$1 " "$out/rassim.log" 2>/dev/null; }
click_at() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; }
replace_text() {  # window x y text: the text box emptied, then typed into
  click_at "$1" "$2" "$3"
  xdotool windowfocus --sync "$1" key End $(printf 'BackSpace %.0s' $(seq 11))
  xdotool type --delay 20 "$4"
}
# The Linux process that runs a Windows program, by the path Wine was given.
process_of() {
  local p
  for p in /proc/[0-9]*; do
    if [ "$( (tr '\0' '\n' <"$p/cmdline") 2>/dev/null | head -n 1)" = "$1" ]; then
      echo "${p#/proc/}"
      return
    fi
  done
}

wineserver -p
wine_cmd cmd /c exit  # Wine's own services, before anything is measured
for name in AuthHost BackupHost WebHost; do
  wine_cmd reg add 'HKLM\SOFTWARE\LOXA' /v "$name" /t REG_SZ /d 127.0.0.1 /f
done
# The line type is known: no first-run notice. No guest wait from earlier runs.
wine_cmd reg add 'HKLM\SOFTWARE\LOXA' /v userline /t REG_DWORD /d 0 /f
wine_cmd reg delete 'HKLM\SOFTWARE\LOXA' /v interval /f || true
export LANDU_BROWSER_LOG=$out/browser.log
wine_cmd reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$PWD/tools/browser-capture.sh" /f

# The demo's server list, on loopback.
servers="list:127.0.0.2,127.0.0.3|联通1号线路,联通2号线路#127.0.0.4,127.0.0.5|电信1号线路,电信2号线路"
cat >"$out/service.json" <<EOF
{
  "ports": [443, 99, 80],
  "answers": {
    "443": {"/clientversion.asp": "20160101", "/serverlistnew.asp": "$servers"},
    "80": {"/clientrequest.asp": "", "/clientaccounting.asp": "", "/clientleftday.asp": "12.5"}
  }
}
EOF
python3 tests/fake_service/fake_service.py --config "$out/service.json" --log "$out/service.log" \
  >"$out/service.out" 2>&1 &
pids+=($!)
wait_for 10 "fake service" grep -q '^ready' "$out/service.out"

# The scripted RAS: the dial's states 200 ms apart, then a connection with traffic.
cat >"$out/rassim.script" <<EOF
step 0 200
step 1 200
step 2 200
step 3 200
step 5 200
step 14 200
step 8192 200
rate 20000 80000
EOF
bash tools/wine-prefix.sh --ras-simulator "$build/tools/windows/rasapi32/rasapi32.dll"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;rasapi32=n"
export LANDU_RASSIM_SCRIPT=$out/rassim.script
export LANDU_RASSIM_LOG=$out/rassim.log
: >"$LANDU_RASSIM_LOG"

# The references first, each settled before the client starts.
references=()
for name in trivialwindow trivialwindow-cc6; do
  LC_ALL=$LANDU_LC_ALL wine "$out/app/$name.exe" "$name" </dev/null >"$out/$name.log" 2>&1 &
  pids+=($!)
  wait_for 30 "$name" window_shown "$name"
  sleep 1
  references+=("$(process_of "$out/app/$name.exe")")
  [ -n "${references[-1]}" ] || fail "no process for $name.exe"
done

LC_ALL=$LANDU_LC_ALL wine "$out/app/landu.exe" </dev/null >"$out/landu.log" 2>&1 &
pids+=($!)
wait_for 30 "login window" window_shown 岚渡
main=$(window_named 岚渡)
wait_for 30 "server list request" requested /serverlistnew.asp
sleep 3  # the list ranked and shown, the window settled
client=$(process_of "$out/app/landu.exe")
[ -n "$client" ] || fail "no process for landu.exe"

# Copies the smaps of the client and of the references under a name, with
# the client's thread count.
measure() {
  cp "/proc/$client/smaps" "$out/$1-landu.smaps"
  ls "/proc/$client/task" | wc -l >"$out/$1-landu.threads"
  cp "/proc/${references[0]}/smaps" "$out/$1-trivialwindow.smaps"
  cp "/proc/${references[1]}/smaps" "$out/$1-trivialwindow-cc6.smaps"
  step "measured: $1"
}
measure login

# A member logs in; the connection comes up and the status window goes to
# the tray; brought back, in the detailed view, it is watched for a while.
replace_text "$main" 121 98 member01
replace_text "$main" 121 130 secret9
xdotool windowfocus --sync "$main" key Return
wait_for 40 "dial" ras_called RasDialA
wait_for 40 "connection" ras_called RasDeleteEntryA
sleep 1
wait_for 10 "status window in the tray" window_gone 岚渡已连接
tray=$(window_named 'Wine System Tray')
[ -n "$tray" ] || fail "no Wine System Tray window"
sleep 1
click_at "$tray" 8 8
wait_for 10 "status window from the tray" window_shown 岚渡已连接
status=$(window_named 岚渡已连接)
sleep 0.5
click_at "$status" 230 56  # 详细信息∨: the detailed view
sleep 10  # monitor ticks, traffic, the remaining-time answer
measure connected

python3 - "$out" <<'PY'
import re, sys

out = sys.argv[1]

def parts(path):
    """KiB of anonymous pages: in all, in [heap], in mappings of files."""
    total = heap = modules = 0
    name = ""
    for line in open(path):
        head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
        if head:
            name = head.group(1)
        elif line.startswith("Anonymous:"):
            kb = int(line.split()[1])
            total += kb
            if name == "[heap]":
                heap += kb
            elif name.startswith("/"):
                modules += kb
    return total, heap, modules

def mib(kb):
    return f"{kb / 1024:.1f}"

print()
print("private memory: anonymous pages of each Wine process (/proc/PID/smaps), MiB")
print(f"{'':27} {'landu.exe':>9} {'trivial':>8} {'ratio':>6} {'trivial+CC6':>12} {'ratio':>6}"
      f"   landu.exe: threads, [heap], modules")
for moment, title in (("login", "login window"), ("connected", "connected, status window")):
    client = parts(f"{out}/{moment}-landu.smaps")
    plain = parts(f"{out}/{moment}-trivialwindow.smaps")[0]
    cc6 = parts(f"{out}/{moment}-trivialwindow-cc6.smaps")[0]
    threads = open(f"{out}/{moment}-landu.threads").read().strip()
    print(f"{title:27} {mib(client[0]):>9} {mib(plain):>8} {client[0] / plain:6.2f} "
          f"{mib(cc6):>12} {client[0] / cc6:6.2f}   {threads}, {mib(client[1])}, {mib(client[2])}")
PY
echo "smaps and logs in $out"
