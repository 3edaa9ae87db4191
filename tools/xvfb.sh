# Sourced: start_xvfb [first] starts an Xvfb on the first free display from
# :first up (default $LANDU_FIRST_DISPLAY, else :51) with a window manager (openbox) on it, exports
# DISPLAY and adds both pids to the caller's `pids` array (the caller kills
# those on exit). Returns 1 when no display could be started.
#
# -noreset: an X server resets when its last client leaves, and drops a
# connection that arrives meanwhile; a program whose first connection comes
# while the only other client (xdotool, say) just left then finds no
# display. Under Wine that program is the desktop process, and the Windows
# program gets no windows at all.
# The window manager: without one, Wine waits up to 2 s for window-manager
# answers whenever a window is hidden, a modal notice for instance. Real
# desktops always have one. Popup windows stay undecorated under openbox.
start_xvfb() {
  local first=${1:-${LANDU_FIRST_DISPLAY:-51}} n pid
  for n in $(seq "$first" $((first + 49))); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pid=$!
    export DISPLAY=:$n
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break  # display taken meanwhile: try the next
      if xdotool getdisplaygeometry >/dev/null 2>&1; then
        pids+=("$pid")
        start_window_manager
        return
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  echo "no X display could be started" >&2
  return 1
}

# Starts openbox on $DISPLAY and waits until it manages the screen.
start_window_manager() {
  local pid
  openbox </dev/null >/dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "openbox did not start on $DISPLAY" >&2
  return 1
}
