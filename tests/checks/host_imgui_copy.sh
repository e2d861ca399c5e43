#!/bin/sh
# The host's binaries (the program, its library, the screen module) define no
# Dear ImGui function of their own (their backends call the SDK library's
# copy) and export nothing of Dear ImGui; the SDK library holds the one copy.
#   host_imgui_copy.sh SDK BINARY...
set -eu
sdk="$1"
shift
for binary in "$@"; do
  if nm -C --defined-only "$binary" | grep -E ' [TtWw] ImGui::' ; then
    echo "$binary carries its own Dear ImGui functions"; exit 1
  fi
  if nm -D -C --defined-only "$binary" | grep -E ' [A-Za-z] (ImGui|ImFont|ImDraw)' ; then
    echo "$binary exports Dear ImGui"; exit 1
  fi
done
nm -D -C --defined-only "$sdk" | grep -q ' ImGui::NewFrame()' || { echo "no Dear ImGui in the SDK library"; exit 1; }
echo "one copy, in the SDK library"
