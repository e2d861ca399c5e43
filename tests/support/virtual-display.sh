#!/bin/sh
# virtual-display.sh COMMAND: runs the shell command COMMAND on a virtual X
# server of its own (one screen of 1280 x 800 at 24 bits) and exits with its
# status, or 125 when no server could be started.
#
# The server chooses a free display itself and names it on a descriptor
# (-displayfd): two of these started at the same moment never share a
# display, as two "xvfb-run -a" can.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/virtual-display-XXXXXX") || exit 125
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
waited=0
while ! grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ "$waited" -ge 400 ]; then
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
sh -c "$1"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$status"
