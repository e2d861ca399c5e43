#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 20) on a copy of
# its seed corpus in fuzz/corpus/. Fails on the first crash, leak or report.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
cd "$(dirname "$0")/.."
. scripts/parallel.sh
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-"color_text console_line config_file hostile_values library_symbols"}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Library files to start from, made here: a small ELF library, and a DLL when
# the Windows cross compiler is there.
mkdir -p "$work/library_symbols"
echo 'int answer(void) { return 42; }' > "$work/seed.c"
cc -shared -fPIC -o "$work/library_symbols/seed.so" "$work/seed.c"
if command -v x86_64-w64-mingw32-gcc >/dev/null; then
  x86_64-w64-mingw32-gcc -shared -o "$work/library_symbols/seed.dll" "$work/seed.c"
fi
for target in $targets; do
  mkdir -p "$work/$target"
  if [ -d "fuzz/corpus/$target" ]; then cp -r "fuzz/corpus/$target/." "$work/$target/"; fi
  echo "fuzzing $target for ${seconds}s"
  (cd "$work" && "$OLDPWD/build/fuzz/bin/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=4096 -print_final_stats=1 "$work/$target" 2>"$work/$target.log") || {
    tail -n 60 "$work/$target.log"
    echo "fuzz target $target failed"; exit 1
  }
  grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" || true
done
