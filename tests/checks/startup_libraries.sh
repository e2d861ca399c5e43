#!/bin/sh
# The program and what it loads at start need none of the graphics, window or
# picture libraries, nor the line editor: the screen module brings the first
# in when a run asks for a picture or a window, the console module the editor
# when the console runs at a terminal.
#   startup_libraries.sh PROGRAM LIBRARY... MODULE
set -eu
module=$(eval echo "\${$#}")
for binary in "$@"; do
  [ "$binary" = "$module" ] && continue
  if readelf -d "$binary" | grep NEEDED | grep -E 'libGL|libEGL|libOpenGL|libglfw|libwebp|libX11|libz\.|libedit'; then
    echo "$binary needs a graphics library or the line editor at start"; exit 1
  fi
done
readelf -d "$module" | grep NEEDED | grep -q libglfw || { echo "the screen module has no window library"; exit 1; }
echo "graphics libraries in the screen module only"
