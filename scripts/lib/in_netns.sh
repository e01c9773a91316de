#!/usr/bin/env bash
# Runs a command inside a private network, mount and UTS namespace with only loopback up, so no
# DNS query can leave the machine and bind mounts over /etc/resolv.conf stay private.
# Usage: scripts/lib/in_netns.sh COMMAND [ARG...]
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
  flags=(--net --mount --uts --propagation private)
  [[ $(id -u) -eq 0 ]] || flags=(--map-root-user "${flags[@]}")
  # Where the kernel or a container refuses the namespaces (an unprivileged user without user
  # namespaces, a root without CAP_SYS_ADMIN), nothing here can run: skipped, with the reason.
  if ! refused=$(unshare "${flags[@]}" true 2>&1); then
    source "$(dirname "$0")/skip.sh"
    skip_test "no private network namespace for $(id -un) here: ${refused:-unshare failed}"
  fi
  exec unshare "${flags[@]}" "$0" --inside "$@"
fi
shift

ip link set lo up
# Refuse to go on unless the namespace is private, by the one rule every test checks.
"$(dirname "$0")/netns_guard.sh" in_netns.sh || exit 99
exec "$@"
