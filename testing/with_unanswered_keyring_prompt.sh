#!/usr/bin/env bash
# Runs a command against a Secret Service whose prompt no one answers: a
# private session bus with a gnome-keyring-daemon that has no keyring yet,
# so that storing a secret opens its "choose a password" prompt, which
# gcr-prompter shows on a virtual display of its own (Xvfb) where nobody
# sees it. Headless, also as root. Usage:
# with_unanswered_keyring_prompt.sh COMMAND [ARGS...]
set -euo pipefail
if [ "${FOTOLOOM_IN_PROMPT_BUS:-}" != 1 ]; then
  command -v Xvfb >/dev/null || {
    echo "with_unanswered_keyring_prompt.sh: needs Xvfb (package xvfb)" >&2
    exit 1
  }
  home=$(mktemp -d)
  # Xvfb picks a free display and names it on descriptor 3 once it listens.
  Xvfb -displayfd 3 -nolisten tcp 3>"$home/display" >"$home/xvfb.log" 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$home"' EXIT
  for _ in $(seq 1 3000); do
    [ -s "$home/display" ] && break
    sleep 0.01
  done
  [ -s "$home/display" ] || {
    echo "with_unanswered_keyring_prompt.sh: Xvfb did not start" >&2
    exit 1
  }
  # Before the bus: it hands its environment to the prompter it starts.
  DISPLAY=:$(head -n 1 "$home/display")
  export DISPLAY FOTOLOOM_IN_PROMPT_BUS=1 FOTOLOOM_PROMPT_HOME=$home
  unset WAYLAND_DISPLAY
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi
home=$FOTOLOOM_PROMPT_HOME
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Started without --unlock: no login keyring, no default collection.
eval "$(gnome-keyring-daemon --start --components=secrets)"
. "$(dirname "$0")/secret_service_bus.sh"
wait_for_secret_service
"$@"
