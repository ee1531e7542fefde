# Sourced by the scripts that run Wine on a virtual display.
#
# start_virtual_display: starts Xvfb (1024x768, 24 bits) on a free display
# number, waits until it accepts clients (Xvfb writes the number it chose to
# the -displayfd descriptor only then), exports DISPLAY and sets
# VIRTUAL_DISPLAY_PID. stop_virtual_display stops it by that pid.

start_virtual_display() {
  local displayfile display
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  VIRTUAL_DISPLAY_PID=$!
  for _ in $(seq 1 600); do
    [ -s "$displayfile" ] && break
    if ! kill -0 "$VIRTUAL_DISPLAY_PID" 2>/dev/null; then
      rm -f "$displayfile"
      echo "Xvfb did not start" >&2
      return 1
    fi
    sleep 0.05
  done
  display=$(tr -d '\n' <"$displayfile")
  rm -f "$displayfile"
  if [ -z "$display" ]; then
    echo "Xvfb gave no display number" >&2
    return 1
  fi
  export DISPLAY=:$display
}

stop_virtual_display() {
  if [ -n "${VIRTUAL_DISPLAY_PID:-}" ]; then
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null
    wait "$VIRTUAL_DISPLAY_PID" 2>/dev/null
    VIRTUAL_DISPLAY_PID=
  fi
  return 0
}
