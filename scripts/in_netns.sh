#!/usr/bin/env bash
# Runs a command inside a private network, mount and UTS namespace with only loopback up, so no
# DNS query can leave the machine and bind mounts over /etc/resolv.conf stay private.
# Usage: scripts/in_netns.sh COMMAND [ARG...]
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
  flags=(--net --mount --uts --propagation private)
  [[ $(id -u) -eq 0 ]] || flags=(--map-root-user "${flags[@]}")
  exec unshare "${flags[@]}" "$0" --inside "$@"
fi
shift

ip link set lo up
# Refuse to go on unless loopback is the only interface here.
interfaces=$(ip -o link show | awk -F': ' '{print $2}')
if [[ "$interfaces" != lo ]]; then
  echo "in_netns.sh: not in a private network namespace (interfaces: $interfaces)" >&2
  exit 99
fi
exec "$@"
