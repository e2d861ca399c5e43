#!/bin/sh
# The simulator's code in pieces a reader can hold: no file of simulator/
# longer than MOST_FILE lines, no function longer than MOST_FUNCTION; and
# Dear ImGui reaches only the program's files that draw: no header of the
# program's library or the validator includes it, nor any of their sources
# but the recording's, which reads its input state. A
# function is counted from the line at the left margin that opens it (a
# line with a parenthesis, ending in "{") to its closing "}" at the margin,
# as clang-format lays the code out.
#   code_sizes.sh SOURCE_DIR [MOST_FILE] [MOST_FUNCTION]
set -eu
top=$1 most_file=${2:-500} most_function=${3:-100}
cd "$top"
failed=0
for file in $(find simulator -name '*.cpp' -o -name '*.h' | sort); do
  lines=$(wc -l < "$file")
  if [ "$lines" -gt "$most_file" ]; then
    echo "$file: $lines lines, more than $most_file"
    failed=1
  fi
  awk -v file="$file" -v most="$most_function" '
    # A definition begins at the margin, its words reaching a parenthesis;
    # its body opens at the first line that ends in "{".
    open == 0 && pending == 0 && /^[A-Za-z_~].*\(/ && !/^(namespace|struct|class|enum|union|extern|typedef|using|template)/ {
      pending = FNR; name = $0
    }
    open == 0 && pending != 0 {
      if (/;$/ || /^\}/) { pending = 0 }
      else if (/\{$/) { open = pending; pending = 0; next }
      next
    }
    open != 0 && /^\}/ {
      length_ = FNR - open + 1
      if (length_ > most) {
        printf "%s:%d: a function of %d lines, more than %d: %s\n", file, open, length_, most, name
        bad = 1
      }
      open = 0
    }
    END { exit bad }' "$file" || failed=1
done
for file in $(grep -l '#include <imgui' simulator/app/program/* simulator/app/validate/* || true); do
  case "$file" in
    simulator/app/program/session_record.cpp) ;;
    *) echo "$file: includes Dear ImGui, and draws nothing"; failed=1 ;;
  esac
done
[ "$failed" -eq 0 ] && echo "every file of simulator/ within $most_file lines, every function within $most_function; Dear ImGui only where the program draws"
exit "$failed"
