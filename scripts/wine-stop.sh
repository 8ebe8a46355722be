#!/usr/bin/env bash
# Stops the test prefix's wineserver and every Wine process in it, so that the
# next run starts with the current X display.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
[ -d "$WINEPREFIX" ] || exit 0
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server="$(command -v wineserver)" || exit 0
"$server" -k </dev/null >/dev/null 2>&1 || true
"$server" -w </dev/null >/dev/null 2>&1 || true
