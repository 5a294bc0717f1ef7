#!/usr/bin/env bash
# Checks the shell completions of fotoloom-cli: each file parses in its
# shell, and bash and fish offer what the program takes at a few places of
# a command line. Usage: check_completions.sh <completions folder>
set -euo pipefail
folder=$1
failures=0
# fish keeps its variables and history in the user's folders: a private home
# for it instead.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

bash -n "$folder/fotoloom-cli.bash" || fail "bash -n"
if command -v zsh >/dev/null; then
  zsh -n "$folder/_fotoloom-cli" || fail "zsh -n"
else
  fail "zsh is missing (scripts/setup installs it)"
fi
if command -v fish >/dev/null; then
  HOME=$scratch XDG_CONFIG_HOME=$scratch XDG_DATA_HOME=$scratch \
    fish -n "$folder/fotoloom-cli.fish" || fail "fish -n"
else
  fail "fish is missing (scripts/setup installs it)"
fi

# What bash offers for the words of a command line, the last being the one
# completed; one offer a line.
bash_offers() {
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _fotoloom_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$folder/fotoloom-cli.bash" "$@"
}

# expect <offers> <wanted...>: each wanted offer is among them.
expect() {
  local offers=$1 shell=$2
  shift 2
  for wanted in "$@"; do
    grep -qxF -- "$wanted" <<<"$offers" ||
      fail "$shell: '$wanted' not offered; offered: $(tr '\n' ' ' <<<"$offers")"
  done
}
refuse() {
  local offers=$1 shell=$2
  shift 2
  for unwanted in "$@"; do
    if grep -qxF -- "$unwanted" <<<"$offers"; then
      fail "$shell: '$unwanted' offered where it does not belong"
    fi
  done
}

expect "$(bash_offers fotoloom-cli '')" bash login logout albums download backup verify --version
expect "$(bash_offers fotoloom-cli -q d)" bash download
offers=$(bash_offers fotoloom-cli download 123 --)
expect "$offers" bash --album --all --liked --size --dest --no-wait --names --xmp --quiet
refuse "$offers" bash --json --version --repair
expect "$(bash_offers fotoloom-cli download 1 --all --names '')" bash id post
expect "$(bash_offers fotoloom-cli verify --)" bash --repair
refuse "$(bash_offers fotoloom-cli verify --)" bash --album --names
expect "$(bash_offers fotoloom-cli backup --size '')" bash large mw1024 mw690 thumb300 超清 缩略
expect "$(bash_offers fotoloom-cli download 1 --all --size=超)" bash 超清
expect "$(bash_offers fotoloom-cli albums x --)" bash --json
refuse "$(bash_offers fotoloom-cli backup --)" bash --album --all

if command -v fish >/dev/null; then
  # The offers without their descriptions.
  fish_offers() {
    HOME=$scratch XDG_CONFIG_HOME=$scratch XDG_DATA_HOME=$scratch \
      fish --no-config -c "source '$folder/fotoloom-cli.fish'; complete -C '$1'" |
      cut -f1
  }
  expect "$(fish_offers 'fotoloom-cli ')" fish login logout albums download backup verify
  offers=$(fish_offers 'fotoloom-cli download 123 --')
  expect "$offers" fish --album --all --liked --size --dest --no-wait --names --xmp
  expect "$(fish_offers 'fotoloom-cli verify --')" fish --repair
  refuse "$offers" fish --json
  expect "$(fish_offers 'fotoloom-cli backup --size ')" fish large thumb300 超清
  refuse "$(fish_offers 'fotoloom-cli backup --')" fish --album --all
fi

[ "$failures" -eq 0 ] || exit 1
echo "completions: bash, zsh and fish checked"
