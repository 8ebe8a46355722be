#!/usr/bin/env bash
# Runs a Windows program under Wine, the way every test does: the project's
# own prefix (made once), a persistent wineserver, code page 936 unless the
# caller chose a LANG of its own through WINE_LANG.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LANG="${WINE_LANG:-zh_CN.UTF-8}"
export LC_ALL="$LANG"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Several tests may start at once: one of them makes the prefix.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
    "$wineserver" -w </dev/null >/dev/null 2>&1
  fi
  flock -u 9
  exec 9>&-
fi
# A persistent server, detached from our output: a test runner waits for
# every holder of the test's output to close it.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
