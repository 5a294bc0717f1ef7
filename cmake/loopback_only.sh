#!/bin/sh
# Runs a command in a network namespace of its own whose only device is
# loopback, brought up: whatever the command connects to or resolves stays
# on 127.0.0.1. Root makes the namespace directly; anyone else through a
# user namespace of their own, where the system allows them.
# Usage: loopback_only.sh COMMAND [ARGUMENTS...]
set -eu
PATH="$PATH:/usr/sbin:/sbin"
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' loopback_only "$@"
fi
exec unshare --net --map-root-user sh -c 'ip link set lo up && exec "$@"' \
  loopback_only "$@"
