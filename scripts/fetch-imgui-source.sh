#!/bin/sh
# Fetches the source of Debian's Dear ImGui package, the version installed
# for the Linux build, for the Windows build to compile it the same way.
#   scripts/fetch-imgui-source.sh   prints the folder of the unpacked source
exec "$(dirname "$0")/fetch-debian-source.sh" imgui libimgui-dev
