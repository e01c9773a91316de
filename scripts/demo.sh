#!/usr/bin/env bash
# Builds txtwalk and the test name server, then expands the bundled demo zone (demo/) offline:
# inside a private namespace, against the test name server on 127.0.0.1:53. Prints txtwalk's
# output on standard output and exits with its status; build messages go to standard error.
# Usage: scripts/demo.sh            (BUILD_DIR overrides the build directory, default build/)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

if [[ "${1:-}" != --inside ]]; then
  "$root/scripts/setup.sh" >&2
  cmake -S "$root" -B "$build" -G Ninja -DTXTWALK_TESTS=ON >&2  # the test name server serves the demo
  ninja -C "$build" txtwalk test_name_server >&2
  exec "$root/scripts/in_netns.sh" "$0" --inside
fi

# From here on we are in the private namespace: the mount and the host name stay in it.
work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

printf 'nameserver 127.0.0.1\n' >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
# A host name without a dot gives no search list, so each name is sent once, as given plus ".".
hostname txtwalk-demo

"$build/tests/name_server/test_name_server" --listen 127.0.0.1:53 \
  --scenario "$root/demo/demo.scenario" --ready-file "$work/ready" --max-seconds 60 &
server_pid=$!
for _ in $(seq 100); do
  [[ -e $work/ready ]] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "demo.sh: the name server did not start" >&2; exit 1; }
  sleep 0.05
done
[[ -e $work/ready ]] || { echo "demo.sh: the name server is not ready" >&2; exit 1; }

status=0
"$build/cmd/txtwalk" demo.example || status=$?
exit "$status"
