#!/bin/sh
# Runs the `sh` blocks of a guide in order, in one shell that stops at the
# first failing command, from the top folder of a checkout built by the
# README's first command or the dev preset: WORK is made to look like one
# (build/demo and build/dev are BUILD, templates/ the source's), and HOME is a
# folder of its own inside it.
#   run_guide.sh GUIDE SOURCE BUILD WORK
set -eu
guide="$1"
source="$2"
build="$3"
work="$4"
rm -rf "$work"
mkdir -p "$work/build" "$work/home"
ln -s "$build" "$work/build/dev"
ln -s "$build" "$work/build/demo"
ln -s "$source/templates" "$work/templates"
awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0; next } inside { print }' "$guide" \
  > "$work/guide.sh"
[ -s "$work/guide.sh" ] || { echo "no sh block in $guide"; exit 1; }
cd "$work"
HOME="$work/home" sh -eux "$work/guide.sh"
