#!/usr/bin/env bash
# How long the client's window thread takes to answer, through a whole session
# under Wine: a probe (tools/windows/probe.cpp) sends WM_NULL to every shown
# window of landu.exe every 20 ms and times the reply. A window thread that
# waits on the network, on the routes or on a lock answers late; the goal is
# a worst reply under 50 ms outside window creation (the first 500 ms after a
# window first shows, counted apart by the probe).
#
# The session: start-up against the fake service, whose server list holds
# silent servers (so the ranking's pings wait out their time limit); a member
# logs in as soon as the login window shows (typed, then Enter: the login
# waits for the list when it is still loading);
# the scripted RAS connects and reports traffic; the routes go in through a
# stand-in tunnel; the status window is brought back from the tray and watched
# for [seconds] (default 70, at least 60, so that the online report of the
# 60th tick goes out); the tray menu disconnects and the client ends. The
# service answers the online, offline and accounting reports only after 3 s.
#
#   bash scripts/bench-responsive.sh [seconds-of-monitoring]
#
# Everything runs in a network namespace of its own (root needed): loopback,
# the silent hosts of tools/silent-hosts.sh and the tunnel stand-in of
# tools/tunnel-interface.sh; on its own Xvfb display with openbox.
# At the end it prints the probe's figures, the one-line summary, and the ten
# slowest replies beside what happened just before each and where the time
# went (see the end of this script).
#
# Logs stay in build/bench-responsive/: probe.txt (the probe's figures),
# samples.tsv (every sample, with its Unix time), slowest.txt (the look at
# the slowest), steps.log (what the script did, when), service.log (requests,
# with their Unix time), rassim-timed.log (the RAS calls, each with the Unix
# time it was written), thread.log (schedstat every 5 ms), landu.log,
# tray-menu.png (the screen with the tray menu open).
#
#   LANDU_BENCH_EXE     the landu.exe to measure, to compare builds side by side
#                       (default: build/windows/win32/landu.exe, built first;
#                       when set, nothing is built and the probe and the
#                       scripted RAS come from build/windows as they are)
#   LANDU_BENCH_OUT     where the logs go (default build/bench-responsive)
#   LANDU_BENCH_PREFIX  Wine prefix (default /tmp/landu-bench-responsive-prefix)
#   LANDU_FIRST_DISPLAY first X display number to try (default 51)
#   LANDU_JOBS          build jobs (default 2)
#   LANDU_BENCH_RT      a real-time priority (SCHED_RR, 1-99) for the whole run
#                       (Xvfb, openbox, Wine, the client, the probe): on a
#                       machine busy with other work, whose processes would
#                       otherwise keep the ones measured waiting for a processor
#                       (the kernel still leaves others 5% of each second)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${LANDU_RESPONSIVE_NS:-}" != 1 ]; then
  monitor=${1:-70}
  if ! [[ $monitor =~ ^[0-9]+$ ]] || ((monitor < 60)); then
    echo "usage: $0 [seconds-of-monitoring, at least 60]" >&2
    exit 2
  fi
  if [ -z "${LANDU_BENCH_EXE:-}" ]; then
    CMAKE_BUILD_PARALLEL_LEVEL=${LANDU_JOBS:-2} bash scripts/build.sh windows
  fi
  LANDU_RESPONSIVE_NS=1 exec unshare -n bash "$0" "$monitor"
fi
monitor=$1
# Everything started from here on inherits it.
[ -n "${LANDU_BENCH_RT:-}" ] && chrt -r -p "$LANDU_BENCH_RT" $$

. tools/silent-hosts.sh
. tools/tunnel-interface.sh
export LANDU_WINEPREFIX=${LANDU_BENCH_PREFIX:-/tmp/landu-bench-responsive-prefix}
. tools/wine-env.sh
. tools/xvfb.sh

out=${LANDU_BENCH_OUT:-$PWD/build/bench-responsive}
rm -rf "$out"
mkdir -p "$out/app"
build=$PWD/build/windows
probe_exe=$build/tools/windows/probe.exe
exe=${LANDU_BENCH_EXE:-$build/win32/landu.exe}
cp "$exe" "$out/app/landu.exe"
stop_file=$out/probe.stop
pids=()

cleanup() {
  touch "$stop_file"
  for _ in $(seq 50); do kill -0 "${probe:-0}" 2>/dev/null || break; sleep 0.1; done  # its figures first
  wineserver -k 2>/dev/null || true  # the client first, while its display lives
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  silent_hosts_down
}
trap cleanup EXIT

silent_hosts_up
tunnel_interface_up
bash tools/wine-prefix.sh
start_xvfb
xvfb_pid=${pids[-2]} wm_pid=${pids[-1]}  # as start_xvfb added them

step() {
  echo "$EPOCHREALTIME $*" >>"$out/steps.log"
  echo "bench-responsive: $*"
}
fail() {
  step "FAILED: $*"
  import -window root "$out/failed.png" 2>/dev/null || true
  exit 1
}
wine_cmd() { LC_ALL=$LANDU_LC_ALL wine "$@" </dev/null >/dev/null 2>&1; }
# The first visible window with this exact title, if any.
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
landu_ended() { ! kill -0 "$landu" 2>/dev/null; }
# A click at client x, y of a window (the client's windows are popups: no frame).
click_at() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; }
replace_text() {  # window x y text: the text box emptied, then typed into
  click_at "$1" "$2" "$3"
  xdotool windowfocus --sync "$1" key End $(printf 'BackSpace %.0s' $(seq 11))
  xdotool type --delay 20 "$4"
}

wineserver -p
wine_cmd cmd /c exit  # Wine's own services, before anything is timed
for name in AuthHost BackupHost WebHost; do
  wine_cmd reg add 'HKLM\SOFTWARE\LOXA' /v "$name" /t REG_SZ /d 127.0.0.1 /f
done
# The line type is known: no first-run notice. No guest wait from earlier runs.
wine_cmd reg add 'HKLM\SOFTWARE\LOXA' /v userline /t REG_DWORD /d 0 /f
wine_cmd reg delete 'HKLM\SOFTWARE\LOXA' /v interval /f || true
export LANDU_BROWSER_LOG=$out/browser.log
wine_cmd reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$PWD/tools/browser-capture.sh" /f

# Each side: one server on loopback (whose ping answers at once) and three
# silent ones (whose pings wait 500 ms for nothing).
mapfile -t silent < <(silent_addresses)
unicom="127.0.0.2,${silent[0]},${silent[1]},${silent[2]}|联通1号线路,联通2号线路,联通3号线路,联通4号线路"
telecom="127.0.0.3,${silent[3]},${silent[4]},${silent[5]}|电信1号线路,电信2号线路,电信3号线路,电信4号线路"
cat >"$out/service.json" <<EOF
{
  "ports": [443, 99, 80],
  "answers": {
    "443": {
      "/clientversion.asp": "20160101",
      "/serverlistnew.asp": "list:$unicom#$telecom"
    },
    "80": {
      "/clientrequest.asp": {"body": "", "delay": 3},
      "/clientaccounting.asp": {"body": "", "delay": 3},
      "/clientleftday.asp": "12.5"
    }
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
# The scripted RAS as the prefix's own rasapi32, where the client loads it from.
bash tools/wine-prefix.sh --ras-simulator "$build/tools/windows/rasapi32/rasapi32.dll"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;rasapi32=n"
export LANDU_RASSIM_SCRIPT=$out/rassim.script
export LANDU_RASSIM_LOG=$out/rassim.log
: >"$LANDU_RASSIM_LOG"
# The simulator's log has no times: each line gets the time it was written.
tail --pid=$$ -n +1 -F "$LANDU_RASSIM_LOG" 2>/dev/null |
  while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$out/rassim-timed.log" &
pids+=($!)

step "probe started"
LC_ALL=$LANDU_LC_ALL wine "$probe_exe" --process landu.exe --stop-file "$stop_file" \
  --samples "$out/samples.tsv" </dev/null >"$out/probe.txt" 2>"$out/probe.err" &
probe=$!
pids+=($probe)
sleep 1

# Where the time went: every 5 ms, the running and run-queue waiting times
# (ns, from schedstat) of the client's first thread, which runs its windows,
# of the probe, of this prefix's wineserver, through which every message
# passes, of its explorer (the tray), and of the X server and openbox, for
# the look at the slowest replies at the end.
python3 - "$out/thread.log" "$stop_file" "$out/app/landu.exe" "$WINEPREFIX" "$xvfb_pid" "$wm_pid" \
  "$probe_exe" <<'PY' &
import os, sys, time

out, stop, exe, prefix, probe_exe = open(sys.argv[1], "w"), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[7]
st = os.stat(prefix)
server_dir = f"server-{st.st_dev:x}-{st.st_ino:x}"

def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""

def find(test):
    return next((p for p in os.listdir("/proc") if p.isdigit() and test(p)), None)

def wineserver(p):
    try:
        return read(f"/proc/{p}/comm").startswith("wineserver") and \
            os.readlink(f"/proc/{p}/cwd").endswith(server_dir)
    except OSError:
        return False

def explorer(p):
    return read(f"/proc/{p}/comm") == "explorer.exe\n" and \
        f"WINEPREFIX={prefix}" in read(f"/proc/{p}/environ").split("\0")

def client(p):
    return read(f"/proc/{p}/cmdline").split("\0")[0] == exe

def probe(p):
    return read(f"/proc/{p}/cmdline").split("\0")[:2] == [probe_exe, "--process"]

def schedstat(pid, whole):
    """Running and run-queue ns of the first thread, or of all threads."""
    tasks = os.listdir(f"/proc/{pid}/task") if whole else [pid]
    run = wait = 0
    for task in tasks:
        fields = read(f"/proc/{pid}/task/{task}/schedstat").split()
        if fields:
            run, wait = run + int(fields[0]), wait + int(fields[1])
        elif task == pid:
            raise ValueError("gone")
    return run, wait

# name: (how to find it, whether all of its threads count)
targets = {"client": (client, False), "probe": (probe, False), "wineserver": (wineserver, False),
           "explorer": (explorer, True),
           "Xvfb": (lambda p: p == sys.argv[5], False), "openbox": (lambda p: p == sys.argv[6], False)}
found = {}
out.write("time " + " ".join(f"{name}_run {name}_wait" for name in targets) + "\n")
while not os.path.exists(stop):
    for name, (test, _) in targets.items():
        found[name] = found.get(name) or find(test)
    if len(list(filter(None, found.values()))) < len(targets):
        time.sleep(0.02)
        continue
    try:
        values = [v for name, (_, whole) in targets.items() for v in schedstat(found[name], whole)]
    except (OSError, ValueError):  # one of them ended: look again
        found.clear()
        continue
    out.write(f"{time.time():.4f} " + " ".join(map(str, values)) + "\n")
    out.flush()
    time.sleep(0.005)
PY
pids+=($!)

step "landu.exe started"
LC_ALL=$LANDU_LC_ALL wine "$out/app/landu.exe" </dev/null >"$out/landu.log" 2>&1 &
landu=$!
pids+=($landu)
wait_for 30 "login window" window_shown 岚渡
main=$(window_named 岚渡)
step "login window shown"

# A member (who sends the reports) logs in while the list may still be loading.
replace_text "$main" 121 98 member01
replace_text "$main" 121 130 secret9
step "Enter in the login window"
xdotool windowfocus --sync "$main" key Return
wait_for 30 "server list request" requested /serverlistnew.asp
wait_for 40 "dial" ras_called RasDialA
step "dial started"
# Connected: the status window deletes the entry as it shows, and goes to the
# tray 100 ms later (too short a showing to be sure to see it).
wait_for 40 "connection" ras_called RasDeleteEntryA
step "status window shown (connected)"
connected=$EPOCHREALTIME
sleep 1
wait_for 10 "status window in the tray" window_gone 岚渡已连接
step "status window in the tray"

# Back from the tray, in the detailed view, for the rest of the watch.
tray=$(window_named 'Wine System Tray')
[ -n "$tray" ] || fail "no Wine System Tray window"
sleep 1
click_at "$tray" 8 8
wait_for 10 "status window from the tray" window_shown 岚渡已连接
status=$(window_named 岚渡已连接)
sleep 0.5
click_at "$status" 230 56  # 详细信息∨: the detailed view
step "status window back from the tray, detailed view"

step "watching for $monitor s after the connection"
end=$(awk -v c="$connected" -v m="$monitor" 'BEGIN { printf "%.0f", c + m }')
while (($(date +%s) < end)); do
  landu_ended && fail "landu.exe ended during the watch"
  sleep 1
done
if requested type=online; then
  step "online report sent during the watch"
else
  step "no online report during the watch"
fi

# The tray window takes the focus first: under openbox a click on it
# focuses it, and when that focus change comes after the menu has opened
# (it races with the client's own SetForegroundWindow), the client loses
# the foreground and its menu closes at once, as a menu does when the user
# clicks elsewhere.
xdotool windowactivate --sync "$tray"
sleep 0.5
click_at "$tray" 8 8 3
sleep 1
import -window root "$out/tray-menu.png" 2>/dev/null || true
# The click leaves the keyboard focus with the tray window (Wine's explorer,
# framed by openbox), so a plain key press would go there; the key is sent to
# the status window, whose thread runs the menu.
step "tray menu open; d (disconnect)"
xdotool key --window "$status" d
wait_for 10 "hang-up from the tray menu (see tray-menu.png)" ras_called RasHangUpA
wait_for 40 "end of landu.exe" landu_ended
step "landu.exe ended"
wait "$landu" 2>/dev/null || true

touch "$stop_file"
wait "$probe" 2>/dev/null || true
step "probe stopped"

echo
cat "$out/probe.txt"
worst=$(sed -n 's/^worst \([0-9.]*\) ms$/\1/p' "$out/probe.txt")
p99=$(sed -n 's/^p99 \([0-9.]*\) ms$/\1/p' "$out/probe.txt")
samples=$(sed -n 's/^samples \([0-9]*\) .*/\1/p' "$out/probe.txt")
[ -n "$worst" ] && [ -n "$p99" ] && [ -n "$samples" ] || fail "no figures from the probe (see $out/probe.err)"
echo
echo "worst $worst ms, p99 $p99 ms over $samples samples (window creation excluded)"
awk -v w="$worst" 'BEGIN { print (w < 50 ? "goal met: worst under 50 ms" : "goal missed: worst 50 ms or more") }'

# The slowest replies beside what happened just before them: the script's
# steps, the requests the service received, the RAS calls (the statistics of
# each monitor tick left out), and how the window thread, the wineserver, the
# probe, the tray's explorer, the X server and openbox spent the time of the
# reply: running (work) or waiting for a processor (the machine). A window
# thread that did neither was blocked (waiting for the wineserver's answer,
# say) or had answered already and the probe was slow to take the reply.
echo
python3 - "$out" <<'PY' | tee "$out/slowest.txt"
import bisect, json, sys
out = sys.argv[1]
events = []
for line in open(f"{out}/steps.log"):
    t, _, text = line.rstrip("\n").partition(" ")
    events.append((float(t), "step", text))
for line in open(f"{out}/service.log"):
    r = json.loads(line)
    events.append((r["time"], "service", f"{r['port']} {r['path']} {r['body_text'][:40]}"))
for line in open(f"{out}/rassim-timed.log"):
    t, _, text = line.rstrip("\n").partition(" ")
    if "RasGetConnectionStatistics" not in text:
        events.append((float(t), "ras", " ".join(text.split()[:2])))
events.sort()
lines = [line.split() for line in open(f"{out}/thread.log")]
columns = lines[0][1::2]  # name_run of each target
names = [c[:-4] for c in columns]
thread = [[float(v) for v in line] for line in lines[1:] if len(line) == len(lines[0])]
thread_times = [t[0] for t in thread]

def use_around(start, end):
    """From the last record before start to the first after end: its length in
    ms, and the running and run-queue ms of each target."""
    i = max(bisect.bisect_right(thread_times, start) - 1, 0)
    j = min(bisect.bisect_left(thread_times, end), len(thread) - 1)
    if not thread or j <= i:
        return None
    spent = [(thread[j][k] - thread[i][k]) / 1e6 for k in range(1, len(thread[0]))]
    return (thread[j][0] - thread[i][0]) * 1e3, spent

rows = [line.rstrip("\n").split("\t") for line in open(f"{out}/samples.tsv")][1:]
reference = {r[0]: float(r[6]) for r in rows if r[3] == "reference"}
client = [r for r in rows if r[3] != "reference" and r[8] == "0"]
client.sort(key=lambda r: -float(r[6]))
start = float(rows[0][2]) - float(rows[0][1]) / 1000 if rows else 0

# The steps that wait on the network, the routes or RAS, each from its start
# to its end as the logs show them.
def first(kind, text, after=0.0):
    return next((t for t, k, x in events if k == kind and text in x and t >= after), None)

online = first("service", "type=online")
offline = first("service", "type=offline")
accounting = first("service", "/clientaccounting.asp")
dial = first("ras", "RasDialA")
connected = max((t for t, k, x in events if k == "ras" and "call=notify" in x), default=None)
phases = [
    ("list fetched and ranked (silent servers), up to the dial", first("service", "/serverlistnew.asp"), dial),
    ("dial, RasDialA to the last state", dial, connected),
    ("completion: entry scrubbed, routes, status window", connected, first("ras", "RasDeleteEntryA", dial or 0)),
    ("online report held 3 s by the service", online, online and online + 3),
    ("offline and accounting reports held 3 s each", offline, accounting and accounting + 3),
]
print("the steps that wait (samples sent from the step's start to its end; creation excluded):")
for name, begin, end in phases:
    if begin is None or end is None:
        print(f"  {name}: not seen")
        continue
    inside = [r for r in rows if begin <= float(r[2]) <= end]
    mine = [float(r[6]) for r in inside if r[3] != "reference" and r[8] == "0"]
    theirs = [float(r[6]) for r in inside if r[3] == "reference"]
    print(f"  {name}: {end - begin:.2f} s, {len(mine)} samples, worst {max(mine, default=0):.1f} ms "
          f"(reference worst {max(theirs, default=0):.1f} ms)")
print()
print("slowest replies (window creation excluded), with what came in the 2 s before and during each:")
for r in client[:10]:
    sent, reply = float(r[2]), float(r[6])
    use = use_around(sent, sent + reply / 1000)
    print(f"{reply:7.1f} ms at {sent - start:7.3f} s {r[3]}{'' if r[5] == '1' else ' (hidden)'}, "
          f"reference {reference.get(r[0], float('nan')):.1f} ms")
    if use:
        length, spent = use
        idle = max(length - spent[0] - spent[1], 0)
        parts = [f"{name} {spent[2 * k]:.1f}/{spent[2 * k + 1]:.1f}" for k, name in enumerate(names)]
        print(f"           in the {length:.0f} ms around it, ms running/waiting for a processor: "
              + ", ".join(parts) + f"; the window thread neither ran nor waited for {idle:.1f} ms")
    for t, kind, text in events:
        if sent - 2 <= t <= sent + reply / 1000:
            print(f"           {t - sent:+7.3f} s {kind:7} {text}")
PY
echo "logs in $out"
