#!/usr/bin/env bash
# Runs txtwalk under every address-space limit (prlimit --as) from 1 MiB to 8 MiB in steps of
# 16 KiB, against a zone whose list needs a few MiB, served by the test name server on loopback
# inside a private namespace. Each run must end in one of three ways:
#   list    status 0, the whole list on standard output, nothing on standard error;
#   memory  status 1, "Error: out of memory" alone on standard output, nothing on standard error;
#   loader  the dynamic loader failed before main: status 127, nothing on standard output, and
#           one line on standard error that glibc's loader writes, either
#           "BINARY: error while loading shared libraries: ..." or
#           "cannot allocate TLS data structures for initial thread".
# Anything else fails the sweep: a signal (std::terminate aborts), another status, bytes of
# txtwalk's own on standard error. Prints the limits at which each outcome begins.
# Usage: tests/address_space/sweep.sh TXTWALK TEST_NAME_SERVER
#        tests/address_space/sweep.sh --skip REASON     (reports the sweep skipped, status 77)
set -euo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[[ ${1:-} == --skip ]] && skip "${2:-}"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/lib/rerun_inside.sh"
if ! inside_namespace "$@"; then
  [[ $# -eq 2 ]] || { echo "usage: sweep.sh TXTWALK TEST_NAME_SERVER" >&2; exit 2; }
  command -v prlimit >/dev/null || skip "prlimit (util-linux) is not installed"
  flags=(--net --mount --uts)
  [[ $(id -u) -eq 0 ]] || flags=(--map-root-user "${flags[@]}")
  unshare "${flags[@]}" true 2>/dev/null || skip "no private network and mount namespace here"
  rerun_inside "$0" "$@"
fi
txtwalk=$1 name_server=$2

source "$root/scripts/lib/servers.sh"
work=$(mktemp -d)
trap 'servers_stop_all; rm -rf "$work"' EXIT
private_resolv_conf sweep.sh "$work/resolv.conf"
hostname sweep-host # no dot: no search list

# c0.example to c4.example each include the next, so c5.example, 5 levels down, is expanded 16
# times; its one record (over TCP) holds 2000 terms of 18 bytes, too long to live inside a string
# object: 32000 addresses.
{
  for i in 0 1 2 3 4; do
    printf 'name c%d.example\n txt "v=spf1 include:c%d.example"\n' "$i" $((i + 1))
  done
  printf 'name c5.example udp\n flags aa tc\nname c5.example tcp\n txt'
  awk 'BEGIN {
    chunk = "v=spf1"
    for (i = 0; i < 2000; i++) {
      term = sprintf(" ip4:198.%d.%d.%d/32", 100 + int(i / 10000), 100 + int(i / 100) % 100,
                     100 + i % 100)
      if (length(chunk) + length(term) > 255) { printf " \"%s\"", chunk; chunk = "" }
      chunk = chunk term
    }
    printf " \"%s\"\n", chunk
  }'
} >"$work/scenario"

server_start "$work/server.log" "$name_server" --listen 127.0.0.1:53 --scenario "$work/scenario" \
  --ready-file "$work/ready" --max-seconds 600
server_wait sweep.sh 10 "$work/server.log" server_ready_file "$work/ready"

"$txtwalk" c0.example >"$work/list" || { echo "sweep.sh: the unlimited run failed" >&2; exit 1; }
lines=$(wc -l <"$work/list")
[[ $lines -eq 32000 ]] || { echo "sweep.sh: the unlimited run printed $lines lines" >&2; exit 1; }

printf 'Error: out of memory\n' >"$work/memory"
mkdir "$work/runs"
export txtwalk work
seq $((1024 * 1024)) $((16 * 1024)) $((8 * 1024 * 1024)) |
  xargs -P "${TXTWALK_SWEEP_JOBS:-6}" -I LIMIT sh -c '
    status=0
    prlimit --as=LIMIT "$txtwalk" c0.example >"$work/runs/LIMIT.out" 2>"$work/runs/LIMIT.err" ||
      status=$?
    echo "$status" >"$work/runs/LIMIT.status"'

# One word per limit, in order of the limit.
loader_line="^($(printf '%s' "$txtwalk" | sed 's/[][\.*^$/]/\\&/g'): error while loading shared libraries: .*|cannot allocate TLS data structures for initial thread)\$"
failures=0
previous=
for ((limit = 1024 * 1024; limit <= 8 * 1024 * 1024; limit += 16 * 1024)); do
  run=$work/runs/$limit
  status=$(cat "$run.status")
  if [[ $status -eq 0 && ! -s $run.err ]] && cmp -s "$run.out" "$work/list"; then
    outcome=list
  elif [[ $status -eq 1 && ! -s $run.err ]] && cmp -s "$run.out" "$work/memory"; then
    outcome=memory
  elif [[ $status -eq 127 && ! -s $run.out && $(wc -l <"$run.err") -eq 1 ]] &&
    grep -Eq "$loader_line" "$run.err"; then
    outcome=loader
  else
    outcome=wrong
    failures=$((failures + 1))
    echo "FAIL at --as=$limit: status $status, $(wc -c <"$run.out") bytes on standard output" \
      "($(head -c 60 "$run.out" | tr '\n' '|')), standard error: $(head -c 200 "$run.err")"
  fi
  if [[ $outcome != "$previous" ]]; then
    echo "from --as=$limit ($((limit / 1024)) KiB): $outcome"
    previous=$outcome
  fi
done
[[ $failures -eq 0 ]] || { echo "sweep.sh: $failures of 449 runs ended otherwise" >&2; exit 1; }
echo "sweep.sh: all 449 runs ended in their list, the out-of-memory line or the loader's failure"
