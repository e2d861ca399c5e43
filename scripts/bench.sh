#!/bin/sh
# Builds the benchmark preset and prints the figures docs/figures.md shows: the
# drawable and the settings page against their floors, with heap allocations
# per frame, a variable write with its handler, writeconfig, and the cost of
# whole headless frames with the indicator and without.
set -eu
cd "$(dirname "$0")/.."
. scripts/parallel.sh
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(uname -sr)"
build/bench/bin/skyvane_bench --benchmark_min_time=0.2 --benchmark_repetitions=15 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_color=false
echo
build/bench/bin/tessary-sim --no-config --bench-frames "${FRAMES:-300}"
