#!/usr/bin/env bash
# The one guard for everything that binds port 53 or replaces /etc/resolv.conf: it must run inside
# a namespace of its own (scripts/lib/in_netns.sh), never on the host. Private means both: loopback
# is the only network interface, and the mount namespace is not the host's.
#
# Run: scripts/lib/netns_guard.sh NAME    exit 0 inside, else a message naming NAME and exit 1
#      (the tests' C++ helpers run it so).
# Sourced: defines require_private_namespace NAME, which exits the sourcing script the same way.
if [[ ${BASH_SOURCE[0]} != "$0" ]]; then
  _netns_guard=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/netns_guard.sh
  require_private_namespace() {
    "$_netns_guard" "$1" || exit 1
  }
  return 0
fi

name=${1:-netns_guard.sh}
interfaces=$(ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')
interfaces=${interfaces% }
if [[ $interfaces != lo ]]; then
  echo "$name: run me through scripts/lib/in_netns.sh (network interfaces here: $interfaces)" >&2
  exit 1
fi
if [[ $(readlink /proc/self/ns/mnt) == "$(readlink /proc/1/ns/mnt)" ]]; then
  echo "$name: run me through scripts/lib/in_netns.sh (the mount namespace is the host's)" >&2
  exit 1
fi
exit 0
