#!/bin/sh
# virtual-display.sh COMMAND: runs the shell command COMMAND on a virtual X
# server of its own (one screen of VIRTUAL_SCREEN, default 1280x800x24) and
# exits with its status, or 125 when no server could be started.
#
# The server chooses a free display itself and names it on a descriptor
# (-displayfd): two of these started at the same moment never share a
# display, as two "xvfb-run -a" can.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/virtual-display-XXXXXX") || exit 125
Xvfb -displayfd 3 -screen 0 "${VIRTUAL_SCREEN:-1280x800x24}" -nolisten tcp 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
waited=0
while ! grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ "$waited" -ge 2400 ]; then
    echo "virtual-display.sh: the X server did not start:" >&2
    cat "$dir/server.log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$dir"
    exit 125
  fi
  sleep 0.05
  waited=$((waited + 1))
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
# Under the sanitizers (the tests' ASAN_OPTIONS set), a program with a
# window leaves the graphics driver's threads running to its end, and the
# leak checker's tracer faulted on them at exit (about one run in four with
# the window tests side by side): a windowed run is not leak-checked. Its
# headless replays and every other run are.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
  export ASAN_OPTIONS
fi
sh -c "$1"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$status"
