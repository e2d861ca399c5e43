#!/bin/sh
# The window of the Windows program under Wine, on a virtual X server: a
# script run in it opens the settings screen and takes a screenshot, which
# must be the Linux program's screenshot of the same script in its own
# window, byte for byte (the Linux window test checks that one shows the
# sky, the pitch, the indicator and the settings screen).
#   window_screenshot.sh LINUX_SIM RUNNER WINDOWS_SIM WORK
# Exit status 77 (skipped) when the Linux simulator is not built.
set -u
linux=$1 runner=$2 windows=$3 work=$4
if [ ! -x "$linux" ]; then
  echo "no Linux simulator at $linux: build the Linux side first (cmake --workflow --preset ci)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
for side in linux windows; do
  printf 'frame 5 0.1\nsettings open\nframe 5\nscreenshot %s\nquit\n' "$work/$side.png" \
    > "$work/$side.sim"
done
# Each on a virtual display of its own (two "xvfb-run -a" started at once
# may share one).
display="$(dirname "$0")/../support/virtual-display.sh"
export VIRTUAL_SCREEN=1920x1200x24
status=0
"$display" "\"$linux\" --no-config --window --run \"$work/linux.sim\"" \
  > "$work/linux.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$work/linux.png" ]; then
  echo "the Linux window ended with $status and no screenshot:"; tail -n 20 "$work/linux.out"
  exit 1
fi
# A Wine prefix of its own, whose server and desktop start with the virtual
# display: a server another test started with none takes the screen for
# 1024 x 768, and the window would be cut to it.
WINEPREFIX="$work/wine-prefix" "$display" "\"$runner\" \"$windows\" --no-config --window \
  --run \"$work/windows.sim\"; status=\$?; /usr/lib/wine/wineserver -k 2>/dev/null; exit \$status" \
  > "$work/windows.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$work/windows.png" ]; then
  echo "the Windows window ended with $status and no screenshot:"; tail -n 20 "$work/windows.out"
  exit 1
fi
if ! cmp -s "$work/linux.png" "$work/windows.png"; then
  echo "the windows' screenshots differ: $work/linux.png and $work/windows.png"
  exit 1
fi
grep -q "console wrote $work/windows.png" "$work/windows.out" || {
  echo "the Windows window did not say it wrote its screenshot:"; tail -n 20 "$work/windows.out"
  exit 1
}
echo "the Windows window's screenshot is the Linux window's, byte for byte ($work/windows.png)"
