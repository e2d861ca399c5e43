#!/bin/sh
# Installs what is missing, then builds and runs every test: formatting, the
# suite with warnings as errors, and the suite again under the sanitizers.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
cmake --workflow --preset ci
