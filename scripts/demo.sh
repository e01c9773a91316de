#!/usr/bin/env bash
# Builds txtwalk and the test name server, then expands the bundled demo zone (demo/) offline:
# inside a private namespace, against the test name server on 127.0.0.1:53. Prints txtwalk's
# output on standard output and exits with its status; build messages go to standard error.
# Usage: scripts/demo.sh            (BUILD_DIR overrides the build directory, default build/)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

source "$root/scripts/lib/rerun_inside.sh"
if ! inside_namespace "$@"; then
  "$root/scripts/setup.sh" demo >&2
  cmake -S "$root" -B "$build" -G Ninja -DTXTWALK_NAME_SERVER=ON >&2  # it serves the demo zone
  ninja -C "$build" txtwalk test_name_server >&2
  rerun_inside "$0"
fi

# From here on we are in the private namespace: the mount and the host name stay in it.
source "$root/scripts/lib/servers.sh"
work=$(mktemp -d)
trap 'servers_stop_all; rm -rf "$work"' EXIT

private_resolv_conf demo.sh "$work/resolv.conf"
# A host name without a dot gives no search list, so each name is sent once, as given plus ".".
hostname txtwalk-demo

server_start "$work/server.log" "$build/tests/name_server/test_name_server" --listen 127.0.0.1:53 \
  --scenario "$root/demo/demo.scenario" --ready-file "$work/ready" --max-seconds 60
server_wait demo.sh 5 "$work/server.log" server_ready_file "$work/ready"

status=0
"$build/cmd/txtwalk" demo.example || status=$?
exit "$status"
