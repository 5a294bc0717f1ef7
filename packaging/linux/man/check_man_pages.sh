#!/usr/bin/env bash
# Checks the manual pages: groff renders each without a warning, man-db's
# lexgrog finds its NAME line (what whatis and apropos index), and every
# command and option of fotoloom-cli's usage has its entry.
# Usage: check_man_pages.sh <man folder> <fotoloom-cli>
set -euo pipefail
folder=$1
cli=$2
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for page in "$folder"/*.1; do
  warnings=$(LC_ALL=C.UTF-8 groff -ww -b -Kutf8 -man -Tutf8 -z "$page" 2>&1) ||
    fail "$page: groff failed"
  [ -z "$warnings" ] || fail "$page: $warnings"
  # man itself, as a user's man would render it, with its own checks.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
    fail "$page: man failed"
  [ -z "$warnings" ] || fail "$page: $warnings"
  lexgrog "$page" >/dev/null || fail "$page: lexgrog finds no NAME line"
done

# Every word the program's usage offers (commands and --options) is in its
# page, so that the two cannot drift apart.
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$folder/fotoloom-cli.1" 2>/dev/null)
for word in $(LANG=C "$cli" --help | grep -oE '(^  [a-z]+ |--?[a-z][a-z-]*)' | sort -u); do
  grep -qF -- "$word" <<<"$page" || fail "fotoloom-cli.1 lacks $word"
done

[ "$failures" -eq 0 ] || exit 1
echo "man pages checked"
