#!/bin/sh
# Builds the plugin and runs its tests, as its CI does, on any machine with the
# kit: on Linux, then (when a Windows kit is given) the DLL with the Windows
# kit and its tests under Wine.
#   TESSARY_SIM_KIT          the kit's prefix (default: the system's, /usr)
#   TESSARY_SIM_WINDOWS_KIT  the Windows kit's prefix (optional)
#   BUILD                    where to build (default: build/ci in the plugin)
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build/ci}
kit=${TESSARY_SIM_KIT:-/usr}

echo "== Linux, against the kit in $kit"
cmake -S . -B "$build/linux" -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build/linux" --parallel
ctest --test-dir "$build/linux" --output-on-failure

echo "== Linux, exploring the plugin built for it"
cmake -S . -B "$build/explore" -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARY_COVERAGE=ON
cmake --build "$build/explore" --parallel
ctest --test-dir "$build/explore" -R '^hello[.]explore$' --output-on-failure --verbose

if [ -n "${TESSARY_SIM_WINDOWS_KIT:-}" ]; then
  echo "== Windows, against the kit in $TESSARY_SIM_WINDOWS_KIT, tests under Wine"
  cmake -S . -B "$build/windows" \
    -DCMAKE_TOOLCHAIN_FILE="$TESSARY_SIM_WINDOWS_KIT/lib/cmake/TessarySim/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build/windows" --parallel
  ctest --test-dir "$build/windows" --output-on-failure
fi
echo "== all passed"
