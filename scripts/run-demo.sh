#!/bin/sh
# Installs what is missing, builds, and runs the simulator on the bundled demo.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null
build/dev/bin/tessary-sim --trace scenarios/demo.sim
