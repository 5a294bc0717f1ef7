#!/usr/bin/env bash
# Runs one test program under Wine (the Windows build's test emulator) and
# judges it by GoogleTest's own verdict as well as the exit code: under Wine
# a process can end with 0 after failed tests when another thread faulted.
# Usage: testing/wine_test.sh PROGRAM.exe [arguments...]
# With FOTOLOOM_WINE_ALL=1 the cases that the build leaves out under Wine
# (GTEST_FILTER) run too, to see which of them still fail.
set -uo pipefail
[ "${FOTOLOOM_WINE_ALL:-}" = 1 ] && unset GTEST_FILTER
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Into a file, not a pipe: the first window of a run starts Wine's desktop
# process, which inherits the output and would hold a pipe open for good.
wine "$@" >"$log" 2>&1
code=$?
cat "$log"
verdict() { echo "wine_test.sh: $*" >&2; exit 1; }
[ "$code" -eq 0 ] || verdict "exit code $code"
grep -q '^\[==========\] .* ran\.' "$log" || verdict "GoogleTest did not finish"
grep -q '^\[  FAILED  \]' "$log" && verdict "GoogleTest reported failures"
grep -q '^\[  PASSED  \]' "$log" || verdict "GoogleTest reported no pass"
grep -qE '^wine: Unhandled|^Unhandled exception' "$log" && verdict "a thread faulted"
exit 0
