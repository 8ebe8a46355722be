#!/usr/bin/env bash
# Runs the Windows test suites under Wine (make test runs this inside Xvfb):
# the win64 build, and beside it the win32 build under 32-bit Wine, each in
# its build's own prefix and wineserver (build/<preset>/wine-run.sh). Each
# line is marked with its preset. A kernel that cannot run i386 code skips the win32 suite,
# saying why, and fails nothing for it; the win32 build's PE check, which
# needs no Wine, runs all the same.
#
#   windows-tests.sh [JOBS]     JOBS: ctest's parallel level for each suite
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"

presets=(win64)
if reason="$(bash scripts/can-run-i386.sh)"; then
  presets+=(win32)
else
  echo "windows-tests: SKIPPED the win32 suite: $reason; only its PE check runs"
  ctest --preset win32 -R '^e2e\.pe$' --no-tests=error 2>&1 | sed -u "s/^/[win32] /"
  [ "${PIPESTATUS[0]}" = 0 ] || { echo "windows-tests: the win32 PE check FAILED"; exit 1; }
fi

# Each prefix is made (or made again) before its suite's tests start at once.
for preset in "${presets[@]}"; do
  "build/$preset/wine-run.sh" cmd /c exit >/dev/null 2>&1 &
done
wait

pids=()
for preset in "${presets[@]}"; do
  (
    ctest --preset "$preset" -j "$jobs" --no-tests=error 2>&1 | sed -u "s/^/[$preset] /"
    exit "${PIPESTATUS[0]}"
  ) &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "windows-tests: the ${presets[$i]} suite FAILED"
    status=1
  fi
done
[ "$status" = 0 ] && echo "windows-tests: passed: ${presets[*]}"
exit "$status"
