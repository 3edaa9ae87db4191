# Sourced: start_xvfb starts an Xvfb on the first free display from :51 up,
# exports DISPLAY and adds the server's pid to the caller's `pids` array (the
# caller kills those on exit). Returns 1 when no display could be started.
start_xvfb() {
  local n pid
  for n in $(seq 51 99); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    export DISPLAY=:$n
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break  # display taken meanwhile: try the next
      if xdotool getdisplaygeometry >/dev/null 2>&1; then
        pids+=("$pid")
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  echo "no X display could be started" >&2
  return 1
}
