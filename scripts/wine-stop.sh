#!/usr/bin/env bash
# Stops a test prefix's wineserver and every Wine process in it, so that the
# next run starts with the current X display: the prefix in WINEPREFIX when
# it is set, else every prefix of this checkout (each build's own,
# build/<preset>/wineprefix, and build/wineprefix).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server="$(command -v wineserver)" || exit 0
if [ -n "${WINEPREFIX:-}" ]; then
  prefixes=("$WINEPREFIX")
else
  prefixes=("$here"/build/*/wineprefix "$here/build/wineprefix")
fi
for prefix in "${prefixes[@]}"; do
  [ -d "$prefix" ] || continue
  WINEPREFIX="$prefix" "$server" -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" "$server" -w </dev/null >/dev/null 2>&1 || true
done
