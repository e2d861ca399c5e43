#!/bin/bash
# The same scenarios through the Linux simulator with libskyvane.so and the
# Windows simulator with skyvane.dll under Wine: the traces and exit statuses
# must be identical, byte for byte. The scenarios are the project's own
# scripts and COUNT generated ones that vary the ten variables (within and
# beyond their limits, refused words, odd colours), canvas sizes from 1 x 1 to
# 7680 x 4320, anchors, decay directions, times (large, negative, going back)
# and the car's flags. The project's own scripts are pictured too: every frame
# of each and its animation, written by both programs, must be the same file
# byte for byte, and the Linux program's frames the same on one core as on
# every core.
#   trace_parity.sh LINUX_SIM RUNNER WINDOWS_SIM DATA WORK COUNT SCRIPT...
# RUNNER runs a Windows program (Wine).
# Exit status 77 (skipped) when the Linux simulator is not built.
set -u
linux=$1 runner=$2 windows=$3 data=$4 work=$5 count=$6
shift 6
if [ ! -x "$linux" ]; then
  echo "no Linux simulator at $linux: build the Linux side first (cmake --workflow --preset ci)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/generated"

# A generated scenario, the same for the same number.
generate() {
  RANDOM=$1
  pick() { local choices=("$@"); echo "${choices[RANDOM % ${#choices[@]}]}"; }
  local sizes=("1 1" "2 3" "7680 4320" "1920 1080" "1280 720" "333 777" "4097 17" "100 5000"
               "1 4320" "7680 1" "641 479" "$((RANDOM % 7680 + 1)) $((RANDOM % 4320 + 1))")
  local numbers=("0" "1" "-5" "0.5" "1.49" "1.5" "2.5" "7" "19.99" "20" "25" "25.5" "33.333"
                 "50" "99.999" "100" "101" "1e9" "-1e9" "3.4e38" "abc" "" "12abc" "0x10"
                 "$((RANDOM % 120))" "$((RANDOM % 100)).$((RANDOM % 1000))")
  local colours=("#00FF00FF" "#FF0000FF" "#12345678" "#abcdef" "#ABC" "#0000" "red" ""
                 "(1, 2, 3, 4)" "(300, -1, 2.5, 255)" "(0,0,0,0)" "(255, 255, 255)"
                 "#$(printf '%02X%02X%02X%02X' $((RANDOM % 256)) $((RANDOM % 256)) $((RANDOM % 256)) $((RANDOM % 256)))")
  local xs=("left" "middle" "right" "LEFT" "centre" "" "0")
  local ys=("top" "middle" "bottom" "Top" "down" "1")
  local dirs=("left" "right" "up" "Left" "" "1")
  local times=("0" "1" "10" "-5" "-0.25" "123456.75" "1e6" "16777216" "3e38" "0.001")
  local steps=("0" "0.1" "0.25" "0.0166667" "1.5" "-0.1" "-2" "100" "0.05" "1e-7")
  echo "canvas $(pick "${sizes[@]}")"
  echo "game $(pick on on on off)"
  local cars=$((RANDOM % 4))
  echo "cars $cars"
  local lines=$((RANDOM % 16 + 8)) n
  for ((n = 0; n < lines; n++)); do
    case $((RANDOM % 14)) in
      0) echo "skyvane_fontsize \"$(pick "${numbers[@]}")\"" ;;
      1) echo "skyvane_barlen \"$(pick "${numbers[@]}")\"" ;;
      2) echo "skyvane_barheight \"$(pick "${numbers[@]}")\"" ;;
      3) echo "skyvane_enabled \"$(pick 0 1 1 1 2 -1 yes)\"" ;;
      4) echo "skyvane_color_$(pick fliptext nofliptext gaugebar) \"$(pick "${colours[@]}")\"" ;;
      5) echo "skyvane_positionx \"$(pick "${xs[@]}")\"" ;;
      6) echo "skyvane_positiony \"$(pick "${ys[@]}")\"" ;;
      7) echo "skyvane_decaydir \"$(pick "${dirs[@]}")\"" ;;
      8) echo "time $(pick "${times[@]}")" ;;
      9) if [ "$cars" -eq 0 ]; then cars=1 && echo "cars 1"; fi
         echo "car $((RANDOM % cars)) flip $((RANDOM % 2)) jumped $((RANDOM % 2))" ;;
      10) echo "canvas $(pick "${sizes[@]}")" ;;
      11) cars=$((RANDOM % 4)) && echo "cars $cars" ;;
      *) echo "frame $((RANDOM % 6 + 1)) $(pick "${steps[@]}")" ;;
    esac
  done
  echo "frame 2 0.25"
}
scripts=("$@")
for ((i = 1; i <= count; i++)); do
  generate "$i" > "$work/generated/case-$(printf '%03d' "$i").sim"
  scripts+=("$work/generated/case-$(printf '%03d' "$i").sim")
done

failed=0
for script in "${scripts[@]}"; do
  name=$(basename "$script" .sim)
  "$linux" --no-config --data "$data" --trace "$script" > "$work/$name.linux" \
    2> "$work/$name.linux.err"
  linuxStatus=$?
  "$runner" "$windows" --no-config --data "$data" --trace "$script" > "$work/$name.windows" \
    2> "$work/$name.windows.err"
  windowsStatus=$?
  if [ "$linuxStatus" != "$windowsStatus" ]; then
    echo "$script: exit status $linuxStatus on Linux, $windowsStatus on Windows"
    for side in linux windows; do
      echo "  standard error on $side:"
      tail -n 8 "$work/$name.$side.err" | sed 's/^/  | /'
    done
    failed=$((failed + 1))
  elif ! cmp -s "$work/$name.linux" "$work/$name.windows"; then
    echo "$script: the traces differ:"
    diff "$work/$name.linux" "$work/$name.windows" | head -n 6
    failed=$((failed + 1))
  fi
done
# The pictures of the project's own scripts.
pictured=0
for script in "$@"; do
  name=$(basename "$script" .sim)
  rm -rf "$work/$name.linux-frames" "$work/$name.windows-frames" "$work/$name.one-core-frames"
  "$linux" --no-config --data "$data" --trace "$script" --frames "$work/$name.linux-frames" \
    --animation "$work/$name.linux.webp" > /dev/null 2>&1
  "$runner" "$windows" --no-config --data "$data" --trace "$script" \
    --frames "$work/$name.windows-frames" --animation "$work/$name.windows.webp" > /dev/null 2>&1
  # A script that stops writes no animation, on either side.
  if [ -e "$work/$name.linux.webp" ] || [ -e "$work/$name.windows.webp" ] &&
     ! cmp -s "$work/$name.linux.webp" "$work/$name.windows.webp"; then
    echo "$script: the animations differ ($work/$name.linux.webp, $work/$name.windows.webp)"
    failed=$((failed + 1))
  fi
  taskset -c 0 "$linux" --no-config --data "$data" --trace "$script" \
    --frames "$work/$name.one-core-frames" > /dev/null 2>&1
  for frame in "$work/$name.linux-frames"/*.png; do
    [ -e "$frame" ] || continue
    pictured=$((pictured + 1))
    file=$(basename "$frame")
    for other in windows one-core; do
      if ! cmp -s "$frame" "$work/$name.$other-frames/$file"; then
        echo "$script: $file differs between Linux and $other ($work/$name.$other-frames/$file)"
        failed=$((failed + 1))
      fi
    done
  done
done
echo "${#scripts[@]} scenarios, $pictured frames of the project's own scripts, $failed different"
[ "$failed" -eq 0 ]
