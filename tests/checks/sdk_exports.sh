#!/bin/sh
# The SDK library shows the host's classes and functions and the host's Dear
# ImGui, nothing of the C++ library, fmt or stb: a plugin that uses those must
# bind to its own runtime, never to the SDK library's copies.
set -eu
library="$1"
symbols=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
foreign=$(printf '%s\n' "$symbols" | grep -Ev '^(Tessary::|Im|GImGui$|(typeinfo|typeinfo name|vtable|VTT|guard variable) for (Tessary::|Im|[A-Za-z]+Wrapper)|[A-Za-z]+Wrapper(<[A-Za-z]+>)?::)' || true)
if [ -n "$foreign" ]; then
  echo "the SDK library shows what is not its own:"; printf '%s\n' "$foreign" | head -20; exit 1
fi
for needed in 'CanvasWrapper::FillBox(Vector2) const' 'ImGui::Begin(char const*, bool*, int)'; do
  printf '%s\n' "$symbols" | grep -qxF "$needed" || { echo "missing: $needed"; exit 1; }
done
echo "shows the SDK and the host's Dear ImGui only"
