#!/bin/sh
# Fetches the source of a Debian package, the version of the binary package
# installed for the Linux build, for the Windows build to compile it the
# same way. apt reads an apt configuration of this project's own (a deb-src
# list and a state folder under .cache/), so the machine's apt sources stay
# as they are; apt checks the source's checksums against the signed index.
#   scripts/fetch-debian-source.sh SOURCE BINARY   prints the folder of the unpacked source
set -eu
source_package=$1 binary_package=$2
root=$(cd "$(dirname "$0")/.." && pwd)
cache="${SKYVANE_CACHE:-$root/.cache}/debian-source"
version=$(dpkg-query -W -f='${source:Version}' "$binary_package")
folder="$cache/$source_package-${version%%-*}"
if [ -f "$folder/.complete" ]; then
  echo "$folder"
  exit 0
fi
mkdir -p "$cache/lists/partial" "$cache/archives/partial" "$cache/download"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
cat > "$cache/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
LIST
set -- -o "Dir::Etc::SourceList=$cache/sources.list" -o "Dir::Etc::SourceParts=/nonexistent" \
  -o "Dir::State::Lists=$cache/lists" -o "Dir::Cache=$cache/cache" -o "Dir::Cache::archives=$cache/archives" \
  -o "APT::Sandbox::User=root" -qq
apt-get "$@" update >&2
rm -rf "$cache/download"/*
(cd "$cache/download" && apt-get "$@" source --only-source "$source_package=$version" >&2)
unpacked=$(find "$cache/download" -mindepth 1 -maxdepth 1 -type d -name "$source_package-*" | head -n 1)
if [ -z "$unpacked" ]; then
  echo "fetch-debian-source: apt-get source unpacked no $source_package folder" >&2
  exit 1
fi
rm -rf "$folder"
mv "$unpacked" "$folder"
touch "$folder/.complete"
echo "$folder"
