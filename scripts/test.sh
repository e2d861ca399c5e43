#!/bin/sh
# Installs what is missing, then builds and runs every test: formatting, the
# suite with warnings as errors, the suite again under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, the Windows build and its tests
# under Wine (its traces compared with the Linux build's), and a short run of
# each fuzz target (FUZZ_SECONDS, default 20).
#
# The builds and the tests use every core of the machine unless
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL say otherwise.
set -eu
cd "$(dirname "$0")/.."
. scripts/parallel.sh
scripts/install-deps.sh
scripts/check-format.sh
cmake --workflow --preset ci
cmake --workflow --preset windows
cmake --workflow --preset asan
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
