# Sourced by test scripts that bind port 53 or replace /etc/resolv.conf: they must run inside a
# namespace of their own (scripts/in_netns.sh), never on the host.
# require_private_namespace NAME: exits with a message unless loopback is the only interface and
# the mount namespace is not the host's.
require_private_namespace() {
  if [[ $(ip -o link show | awk -F': ' '{print $2}') != lo ||
        $(readlink /proc/self/ns/mnt) == $(readlink /proc/1/ns/mnt) ]]; then
    echo "$1: run me through scripts/in_netns.sh" >&2
    exit 1
  fi
}
