#!/bin/sh
# Installs the Debian packages that are missing; does nothing for packages
# already installed.
#   scripts/install-deps.sh demo   what building and running the plugin and
#                                  the simulator needs (the demo)
#   scripts/install-deps.sh windows  what the Windows cross build and its tests
#                                  under Wine need, and Dear ImGui's source
#                                  from Debian's source package
#   scripts/install-deps.sh        all of that, and what the tests, the
#                                  sanitizer and fuzzing builds, the
#                                  benchmarks and the formatting check need
set -eu
build="build-essential cmake pkg-config
  libimgui-dev libstb-dev libfmt-dev libwebp-dev zlib1g-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libglfw3-dev libedit-dev"
checks="clang libclang-rt-14-dev llvm clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool lintian jq libxml2-utils"
windows="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 googletest
  libstb-dev libfmt-dev libimgui-dev libglfw3-dev libwebp-dev libz-mingw-w64-dev dpkg-dev xz-utils"
case "${1:-all}" in
  demo) packages=$build ;;
  windows) packages=$windows ;;
  all) packages="$build $checks $windows" ;;
  *) echo "usage: scripts/install-deps.sh [demo|windows]" >&2; exit 2 ;;
esac
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
case "${1:-all}" in
  windows|all)
    scripts_dir=$(dirname "$0")
    "$scripts_dir/fetch-imgui-source.sh" >/dev/null
    "$scripts_dir/fetch-debian-source.sh" glfw3 libglfw3-dev >/dev/null
    "$scripts_dir/fetch-debian-source.sh" libwebp libwebp-dev >/dev/null ;;
esac
