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

# Runs a command that outlives this one (the server, the prefix's services)
# with nothing of ours open: a test runner waits until every holder of a
# test's pipes has closed them, and would wait for the server forever.
detached() {
  (
    for fd in /proc/self/fd/*; do
      fd="${fd##*/}"
      [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-" 2>/dev/null
    done
    exec "$@" </dev/null >/dev/null 2>&1
  )
}

# One caller at a time makes the prefix, or starts the server and the
# prefix's services when none runs; the others wait for it.
ready="$WINEPREFIX.ready"
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
# A prefix made before wine32 was installed has no 32-bit system DLLs, and
# every 32-bit program fails in it ("could not load kernel32.dll"): once
# wine32 is there, and the kernel runs i386 code, it is made again. A kernel
# that cannot is asked once; the ready file keeps its answer.
if [ -f "$ready" ] && [ -x /usr/lib/wine/wine ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ] \
   && ! grep -qx 'no-i386' "$ready"; then
  if bash "$here/scripts/can-run-i386.sh" >/dev/null; then
    echo "wine-run: the prefix $WINEPREFIX cannot start 32-bit programs: making it again" >&2
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$ready"
  else
    echo no-i386 >>"$ready"
  fi
fi
if [ ! -f "$ready" ]; then
  detached "$wineserver" -p || true
  detached "$wine" wineboot -i || true
  touch "$ready"
elif detached "$wineserver" -p; then
  # A new server (the old one was stopped): boot the services detached too,
  # or the program below would start them with its own output.
  detached "$wine" wineboot || true
fi
flock -u 9
exec 9>&-
exec "$wine" "$@"
