#!/bin/sh
# Installs what the plugin and the simulator need, builds them (tests left
# out), and renders the bundled demo headless: one PNG a frame, a contact sheet
# of them all, an animation of the run, and the trace of every event.
set -eu
cd "$(dirname "$0")/.."
. scripts/parallel.sh
scripts/install-deps.sh demo
cmake --preset demo
cmake --build --preset demo
out=out/demo
rm -rf "$out"
mkdir -p "$out"
build/demo/bin/tessary-sim --no-config --frames "$out/frames" --sheet "$out/contact-sheet.png" \
  --animation "$out/demo.webp" --trace scenarios/demo.sim > "$out/trace.txt"
echo "demo rendered: $(ls "$out/frames" | wc -l) frames in $out/frames"
echo "contact sheet: $out/contact-sheet.png"
echo "animation:     $out/demo.webp"
echo "trace:         $out/trace.txt"
grep -v '^canvas\|^frame' "$out/trace.txt"
