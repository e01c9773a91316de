#!/usr/bin/env bash
# Measures the README's "Many domains" recipe: domains per second for COUNT domains (default
# 1,000) from a generated zone (scripts/many_domains_zone.sh) served by NSD on 127.0.0.1:53 inside
# a private namespace, at xargs -P 1, 4 and the number of CPUs. Times the recipe's block as the
# README writes it, -P changed, with the txtwalk of the Debian package on PATH; checks every
# output and status after each run. Prints a Markdown table; not part of the test suite.
# Usage: scripts/many_domains.sh [--count N] [--runs N]   (BENCH_BUILD_DIR: default build-bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
count=1000
runs=3
inside=0
args=("$@")
while [[ $# -gt 0 ]]; do
  case $1 in
  --count) count=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  --inside) inside=1; shift ;;
  *) echo "many_domains.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ $runs =~ ^[0-9]+$ && $runs -ge 1 && $runs -le 50 ]] || { echo "many_domains.sh: --runs 1 to 50" >&2; exit 2; }

if [[ $inside -eq 0 ]]; then
  "$root/scripts/setup.sh" test >&2
  "$root/scripts/shipped_binary.sh" "$build" >/dev/null
  exec "$root/scripts/in_netns.sh" "$0" "${args[@]}" --inside
fi

# From here on we are in the private namespace: the mount and the host name stay in it.
source "$root/scripts/servers.sh"
txtwalk=$build/root/usr/bin/txtwalk
work=$(mktemp -d /tmp/txtwalk-many.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT
hostname txtwalk-many

awk '/^<!-- many-domains recipe/ { marked = 1; next }
     marked && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside' "$root/README.md" >"$work/recipe.sh"
grep -q -- '-P 4 ' "$work/recipe.sh" || { echo "many_domains.sh: no recipe with -P 4 in README.md" >&2; exit 1; }

"$root/scripts/many_domains_zone.sh" "$work/zone" "$count"
nsd_start "$work" 127.0.0.1 53 "$work/zone" many.test
private_resolv_conf many_domains.sh "$work/resolv.conf"

cpus=$(nproc)
echo "| xargs -P | domains/s | s for $count domains | min–max s |"
echo "|---|---|---|---|"
for parallel in 1 4 "$cpus"; do
  sed "s/-P 4 /-P $parallel /" "$work/recipe.sh" >"$work/recipe-$parallel.sh"
  : >"$work/times"
  for ((run = 0; run < runs; run++)); do
    rm -rf "$work/run" && mkdir "$work/run"
    cp "$work/zone/domains.txt" "$work/run/"
    start=$(date +%s.%N)
    (cd "$work/run" && PATH="$(dirname "$txtwalk"):$PATH" bash "$work/recipe-$parallel.sh") \
      >"$work/stdout" 2>&1 || true
    end=$(date +%s.%N)
    grep -qx 'xargs: 0' "$work/stdout" || { echo "many_domains.sh: -P $parallel: a domain failed:" >&2; head "$work/stdout" >&2; exit 1; }
    diff -rq "$work/zone/expected" "$work/run/out" >/dev/null ||
      { echo "many_domains.sh: -P $parallel: wrong outputs" >&2; exit 1; }
    echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }' >>"$work/times"
  done
  sort -n "$work/times" | awk -v n="$runs" -v count="$count" -v p="$parallel" '
    { t[NR] = $1 }
    END {
      median = (n % 2) ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2
      printf "| %s | %.0f | %.3f | %.3f–%.3f |\n", p, count / median, median, t[1], t[n]
    }'
done
