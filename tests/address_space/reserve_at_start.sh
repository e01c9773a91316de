#!/usr/bin/env bash
# txtwalk keeps 64 KiB in reserve from the start of main, so that running out of memory later can
# still be reported. Under the lowest address-space limit (prlimit --as, in steps of 16 KiB from
# 1 MiB) at which the process gets past the dynamic loader and its own start-up, that reserve
# cannot be had: the run must end in "Error: out of memory" alone on standard output, status 1,
# nothing on standard error, and no query sent. Below that limit the process dies before main
# (the loader's status 127); such runs are passed over. In a coverage build (--coverage) so are the
# runs that a signal ends, whatever they printed: gcov's own start-up and the writing of its counts
# at exit fail by SIGSEGV under the tightest limits, before main and after the line.
# The script runs itself again inside a private namespace, and reports SKIPPED (status 77) where
# it cannot have one or prlimit is missing.
# Usage: tests/address_space/reserve_at_start.sh [--coverage] TXTWALK
#        tests/address_space/reserve_at_start.sh --skip-instrumented   (skipped, status 77)
set -euo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}

[[ ${1:-} == --skip-instrumented ]] &&
  skip "the sanitizers reserve terabytes of address space, beyond any limit of MiB"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/lib/rerun_inside.sh"
if ! inside_namespace "$@"; then
  [[ $# -eq 1 || ($# -eq 2 && $1 == --coverage) ]] ||
    { echo "usage: reserve_at_start.sh [--coverage] TXTWALK" >&2; exit 2; }
  command -v prlimit >/dev/null || skip "prlimit (util-linux) is not installed"
  flags=(--net --mount --uts)
  [[ $(id -u) -eq 0 ]] || flags=(--map-root-user "${flags[@]}")
  unshare "${flags[@]}" true 2>/dev/null || skip "no private network and mount namespace here"
  rerun_inside "$0" "$@"
fi
coverage=false
[[ $1 != --coverage ]] || { coverage=true; shift; }
txtwalk=$1

source "$root/scripts/lib/servers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
private_resolv_conf reserve_at_start.sh "$work/resolv.conf"
hostname reserve-host # no dot: no search list

for ((limit = 1024 * 1024; limit <= 64 * 1024 * 1024; limit += 16 * 1024)); do
  # In a shell of its own, which reports a signal quietly.
  status=$(sh -c 'prlimit --as="$1" "$2" a.example >"$3/out" 2>"$3/err"; echo $?' sh "$limit" \
    "$txtwalk" "$work" 2>/dev/null)
  [[ $status -eq 127 && ! -s $work/out ]] && continue # The loader failed: before main.
  [[ $status -gt 128 ]] && $coverage && continue
  if [[ $status -eq 1 && ! -s $work/err && $(cat "$work/out") == "Error: out of memory" ]] &&
    [[ $(wc -l <"$work/out") -eq 1 ]]; then
    echo "reserve_at_start.sh: from --as=$limit ($((limit / 1024)) KiB) past start-up: out of memory"
    exit 0
  fi
  echo "FAIL at --as=$limit ($((limit / 1024)) KiB), the first limit past start-up: status $status," \
    "standard output: $(head -c 100 "$work/out" | tr '\n' '|'), standard error: $(head -c 200 "$work/err")"
  exit 1
done
echo "reserve_at_start.sh: no limit up to 64 MiB got past start-up" >&2
exit 1
