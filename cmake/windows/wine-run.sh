#!/bin/sh
# Runs a Windows program under Wine with a prefix of the build's own (made on
# first use), no debug output (unless WINEDEBUG asks for it) and no Mono or
# Gecko installer prompts.
# WINEPREFIX may be set by the caller; by default it is wine-prefix/ in the
# folder the program runs from, or in the tree above a bin/ folder (a build or
# an installed kit); where that cannot be written, in the user's cache.
set -eu
if [ -z "${WINEPREFIX:-}" ]; then
  here=$(cd "$(dirname "$1")" && pwd)
  case "$here" in
    */bin) WINEPREFIX="${here%/bin}/wine-prefix" ;;
    *) WINEPREFIX="$here/wine-prefix" ;;
  esac
  if ! mkdir -p "$WINEPREFIX" 2>/dev/null || [ ! -w "$WINEPREFIX" ]; then
    WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/tessary-sim/wine-prefix"
  fi
fi
export WINEPREFIX
# Quiet unless the caller asks Wine for its messages.
export WINEDEBUG="${WINEDEBUG:--all}"
# Unix names and arguments are UTF-8 to Wine, whatever the caller's locale.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# Wine as Debian packages it starts with no preloader to hold its fixed
# addresses (the shared user data page, the first thread's block) before the
# system's loader places anything: with addresses randomized, one start in
# some thousands found one taken and ended at once ("failed to map the
# shared user data", status 1, no word without WINEDEBUG). With the layout
# fixed, every start lays itself out alike. Where the system refuses the
# change (a sandbox), Wine runs as it is.
wine=/usr/lib/wine/wine64
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed="setarch $(uname -m) -R"
else
  fixed=""
fi
# The prefix is made once, quietly, by one runner while others wait. It is
# ready when a file of ours says so, written once the making is over: Wine's
# own files (system.reg) appear while it is still being made, and a runner
# that went on then failed (a build's parallel runs meet at the first use).
ready="$WINEPREFIX/.made-by-wine-run"
if [ ! -f "$ready" ]; then
  (
    flock 9
    if [ ! -f "$ready" ]; then
      $fixed "$wine" wineboot --init >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w 2>/dev/null || true
      : > "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# One server for the prefix that stays 30 s past its last client: a run
# started as a server ends its short linger waits on it, and the runs of a
# build or a test suite come in bursts with gaps. Refused at once, and
# quietly (status 2), when a server runs already. A fresh one has its
# services brought up here, holding none of the caller's files: started by
# the program itself they would keep its output open for as long as the
# server stays, and whoever reads that output (ctest, a build) would wait on
# them 30 s after the program ended.
if /usr/lib/wine/wineserver -p30 </dev/null >/dev/null 2>&1; then
  $fixed "$wine" wineboot </dev/null >/dev/null 2>&1 || true
fi
exec $fixed "$wine" "$@"
