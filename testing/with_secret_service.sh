#!/usr/bin/env bash
# Runs a command against a real Secret Service of its own: a private session
# bus (dbus-run-session) with gnome-keyring-daemon on it, whose login keyring
# is made and unlocked with a throwaway password in a fresh home folder, so
# that nothing of the user's own keyring is touched. Works headless and as
# root. Usage: with_secret_service.sh COMMAND [ARGS...]
set -euo pipefail
if [ "${FOTOLOOM_IN_SECRET_BUS:-}" != 1 ]; then
  export FOTOLOOM_IN_SECRET_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# --unlock reads the password from standard input and creates the keyring.
eval "$(printf 'fotoloom-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
. "$(dirname "$0")/secret_service_bus.sh"
wait_for_secret_service
"$@"
