#!/bin/sh
# The host program defines no Dear ImGui function of its own (its backends call
# the SDK library's copy) and exports nothing of Dear ImGui; the SDK library
# holds the one copy.
set -eu
program="$1"
sdk="$2"
if nm -C --defined-only "$program" | grep -E ' [TtWw] ImGui::' ; then
  echo "the program carries its own Dear ImGui functions"; exit 1
fi
if nm -D -C --defined-only "$program" | grep -E 'ImGui|ImFont|ImDraw' ; then
  echo "the program exports Dear ImGui"; exit 1
fi
nm -D -C --defined-only "$sdk" | grep -q ' ImGui::NewFrame()' || { echo "no Dear ImGui in the SDK library"; exit 1; }
echo "one copy, in the SDK library"
