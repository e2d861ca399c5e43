#!/bin/sh
# Installs the Debian packages the build, the tests and the simulator need;
# does nothing for packages already installed.
set -eu
packages="build-essential cmake pkg-config clang libclang-rt-14-dev llvm
  libimgui-dev libstb-dev libfmt-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  libwebp-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libglfw3-dev libedit-dev
  xvfb xauth xdotool clang-format"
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
