#!/bin/sh
# Installs what is missing, builds, and renders the bundled demo headless: one
# PNG a frame, a contact sheet of them all, and the trace of every event.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null
out=out/demo
rm -rf "$out"
mkdir -p "$out"
build/dev/bin/tessary-sim --no-config --frames "$out/frames" --sheet "$out/contact-sheet.png" \
  --trace scenarios/demo.sim > "$out/trace.txt"
echo "demo rendered: $(ls "$out/frames" | wc -l) frames in $out/frames"
echo "contact sheet: $out/contact-sheet.png"
echo "trace:         $out/trace.txt"
grep -v '^canvas\|^frame' "$out/trace.txt"
