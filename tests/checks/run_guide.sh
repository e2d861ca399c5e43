#!/bin/sh
# Runs the `sh` blocks of a guide in order, in one shell that stops at the
# first failing command, from the top folder of a checkout built by the
# README's first command or the dev preset: WORK is made to look like one
# (build/demo and build/dev are BUILD, templates/ the source's), and HOME is a
# folder of its own inside it. A `text` block that follows an `sh` block,
# with nothing but blank lines between them, shows what that block prints:
# each of its lines must be among the block's output, in order. A line
# "..." stands for lines left out; a number with a decimal point (a time)
# stands for any such number.
#   run_guide.sh GUIDE SOURCE BUILD WORK
set -eu
guide="$1"
source="$2"
build="$3"
work="$4"
rm -rf "$work"
mkdir -p "$work/build" "$work/home" "$work/blocks"
ln -s "$build" "$work/build/dev"
ln -s "$build" "$work/build/demo"
ln -s "$source/templates" "$work/templates"
# Each sh block to blocks/N.sh, the text block that shows its output to
# blocks/N.expected.
awk -v dir="$work/blocks" '
  /^```sh$/ { n++; inside = "sh"; file = dir "/" n ".sh"; printf "" > file; after = 0; next }
  /^```text$/ { inside = "text"; file = after ? dir "/" n ".expected" : "/dev/null"; next }
  /^```/ { if (inside == "sh") after = 1; inside = ""; next }
  inside != "" { print >> file; next }
  /^[ \t]*$/ { next }
  { after = 0 }' "$guide"
[ -e "$work/blocks/1.sh" ] || { echo "no sh block in $guide"; exit 1; }
# One shell runs them all, each block's output kept and shown as it goes.
# The block runs as a plain command, never the left side of an || (which
# would turn -e off inside it): a failing command ends the shell, and the
# exit trap shows what the block printed up to it.
printf '%s\n' 'trap '"'"'status=$?; [ -z "${guide_block_output:-}" ] || cat "$guide_block_output"; exit $status'"'"' EXIT' \
  > "$work/guide.sh"
for block in $(ls "$work/blocks" | sed -n 's/\.sh$//p' | sort -n); do
  printf 'guide_block_output="%s"\n{ . "%s"; } > "$guide_block_output" 2>&1\ncat "$guide_block_output"\nguide_block_output=\n' \
    "$work/blocks/$block.out" "$work/blocks/$block.sh" >> "$work/guide.sh"
done
cd "$work"
HOME="$work/home" sh -eux "$work/guide.sh"
# What each block printed against what the guide shows of it.
failed=0
for expected in "$work"/blocks/*.expected; do
  [ -e "$expected" ] || continue
  block=${expected%.expected}
  awk '
    function shape(line) { gsub(/[0-9]+\.[0-9]+/, "#.#", line); return line }
    FNR == NR { if ($0 !~ /^\+ /) out[++outs] = shape($0); next }
    {
      want = shape($0)
      if (want == "...") next
      while (at < outs && out[at + 1] != want) at++
      if (at >= outs) { printf "not printed: %s\n", $0; bad = 1; exit }
      at++
    }
    END { exit bad }' "$block.out" "$expected" || {
    echo "$(basename "$guide"): the text block after sh block $(basename "$block") is not what it prints; it printed:"
    sed 's/^/  | /' "$block.out"
    failed=1
  }
done
exit "$failed"
