#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 20) on a copy of
# its seed corpus in fuzz/corpus/. Fails on the first crash, leak or report.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-"color_text console_line config_file hostile_values"}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in $targets; do
  mkdir -p "$work/$target"
  cp -r "fuzz/corpus/$target/." "$work/$target/"
  echo "fuzzing $target for ${seconds}s"
  (cd "$work" && "$OLDPWD/build/fuzz/bin/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=4096 -print_final_stats=1 "$work/$target" 2>"$work/$target.log") || {
    tail -n 60 "$work/$target.log"
    echo "fuzz target $target failed"; exit 1
  }
  grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" || true
done
