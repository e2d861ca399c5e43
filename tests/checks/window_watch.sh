#!/bin/sh
# --watch in the Windows program's window under Wine, on a virtual display:
# a plugin DLL replaced while the window runs (a new file renamed into its
# place, as a build leaves it) is reloaded from its new file, with the Linux
# program's words. The window is ended from outside once it said so (or a
# minute passed).
#   window_watch.sh RUNNER WINDOWS_SIM PLUGIN_DLL WORK
set -u
if [ "${1:-}" != "--on-display" ]; then
  # On a virtual display of its own (two "xvfb-run -a" started at once may
  # share one).
  VIRTUAL_SCREEN=1920x1200x24 exec "$(dirname "$0")/../support/virtual-display.sh" \
    "\"$0\" --on-display \"$1\" \"$2\" \"$3\" \"$4\""
fi
shift
runner=$1 windows=$2 plugin=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
cp "$plugin" "$work/watched.dll"
printf 'frame 5\n' > "$work/watch.sim"
export WINEPREFIX="$work/wine-prefix"
"$runner" "$windows" --version > /dev/null 2>&1 # the prefix made first
"$runner" "$windows" --no-config --plugin "$work/watched.dll" --window --watch \
  --run "$work/watch.sim" > "$work/window.out" 2>&1 &
window=$!
within() { # seconds, then a test
  seconds=$1 && shift
  for wait in $(seq 1 $((seconds * 2))); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}
# Replaced once the window shows and watches.
within 60 xdotool search --name "Tessary host" > /dev/null 2>&1
sleep 3
cp "$plugin" "$work/watched.new" && mv "$work/watched.new" "$work/watched.dll"
within 60 grep -q "watched.dll changed: reloading" "$work/window.out"
sleep 1
/usr/lib/wine/wineserver -k 2>/dev/null
wait "$window"
if ! grep -q "watched.dll changed: reloading" "$work/window.out" ||
   [ "$(grep -c "Skyvane loaded" "$work/window.out")" -lt 2 ]; then
  echo "the replaced DLL was not reloaded:"; tail -n 20 "$work/window.out"
  exit 1
fi
grep -A2 "changed: reloading" "$work/window.out"
