#!/usr/bin/env bash
# Runs the C interface's tests (c_api_tests.c) inside a private namespace, against the test name
# server serving zone.scenario and a chain of 71 policies, with /etc/resolv.conf pointing at it.
# Usage: scripts/lib/in_netns.sh tests/c_api/run_c_api.sh C_API_TESTS TXTWALK TEST_NAME_SERVER SOURCE_DIR
set -euo pipefail

usage="usage: run_c_api.sh C_API_TESTS TXTWALK TEST_NAME_SERVER SOURCE_DIR"
tests=$(realpath "${1:?$usage}")
txtwalk=$(realpath "${2:?$usage}")
name_server=$(realpath "${3:?$usage}")
source_dir=$(realpath "${4:?$usage}")

source "$source_dir/scripts/lib/servers.sh"
require_private_namespace c_api
work=$(mktemp -d /tmp/txtwalk-c-api.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT
# No dot in the host name: no search list, each name is asked as given.
hostname c-api
private_resolv_conf c_api "$work/resolv.conf"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$work/resolv.conf"
{
  cat "$source_dir/tests/c_api/zone.scenario"
  for ((i = 0; i < 70; i++)); do
    printf 'name deep%d.c.example\n  txt "v=spf1 ip4:10.0.0.%d include:deep%d.c.example"\n' \
      "$i" "$i" $((i + 1))
  done
  printf 'name deep70.c.example\n  txt "v=spf1 ip4:10.0.1.70"\n'
} >"$work/zone.scenario"
server_start "$work/server.out" "$name_server" --listen 127.0.0.1:53 --scenario "$work/zone.scenario" \
  --log "$work/queries.log" --ready-file "$work/ready" --max-seconds 120
server_wait c_api 10 "$work/server.out" server_ready_file "$work/ready"
"$tests" "$txtwalk" "$work/queries.log" "$work/resolv.conf"
