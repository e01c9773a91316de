#!/usr/bin/env bash
# Measures doc/recipes.md's "Many domains" recipe: domains per second for COUNT domains (default
# 1,000) from a generated zone (scripts/lib/many_domains_zone.sh) served by NSD on 127.0.0.1:53 inside
# a private namespace, at xargs -P 1, 4 and the number of CPUs. Times the recipe's block as the
# page writes it, -P changed, with the txtwalk of the Debian package on PATH; checks every
# output and status after each run. Prints a Markdown table; not part of the test suite.
#   --stock-nsd   NSD with response rate limiting as it ships (200 replies/s per /24), not off
#   --unbound     through the page's caching resolver: its "caching batch recipe" as written,
#                 Unbound on 127.53.0.1 with the page's configuration, sent to NSD for many.test
# Usage: scripts/many_domains.sh [--count N] [--runs N] [--stock-nsd] [--unbound]
#        (BENCH_BUILD_DIR: default build-bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
count=1000
runs=3
nsd_rate_limit=off
through_unbound=
args=("$@")
while [[ $# -gt 0 ]]; do
  case $1 in
  --count) count=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  --stock-nsd) nsd_rate_limit=stock; shift ;;
  --unbound) through_unbound=1; shift ;;
  --inside) shift ;;
  *) echo "many_domains.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ $runs =~ ^[0-9]+$ && $runs -ge 1 && $runs -le 50 ]] || { echo "many_domains.sh: --runs 1 to 50" >&2; exit 2; }

source "$root/scripts/lib/rerun_inside.sh"
if ! inside_namespace "${args[@]}"; then
  "$root/scripts/setup.sh" test >&2
  "$root/scripts/lib/shipped_binary.sh" "$build" >/dev/null
  rerun_inside "$0" "${args[@]}"
fi

# From here on we are in the private namespace: the mount and the host name stay in it.
source "$root/scripts/lib/servers.sh"
txtwalk=$build/root/usr/bin/txtwalk
work=$(mktemp -d /tmp/txtwalk-many.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT
hostname txtwalk-many

source "$root/tests/docs/doc_checks.sh"
doc_block "$root/doc/recipes.md" "many-domains recipe" >"$work/recipe.sh"
grep -q -- '-P 4 ' "$work/recipe.sh" || { echo "many_domains.sh: no recipe with -P 4 in doc/recipes.md" >&2; exit 1; }

"$root/scripts/lib/many_domains_zone.sh" "$work/zone" "$count"
nsd_start "$work" 127.0.0.1 53 "$work/zone" many.test
private_resolv_conf many_domains.sh "$work/resolv.conf"
if [[ -n $through_unbound ]]; then
  { doc_block "$root/doc/recipes.md" "batch resolver config" && cat "$work/zone/unbound-stub.conf"; } \
    >"$work/batch-unbound.conf"
  doc_block "$root/doc/recipes.md" "caching batch recipe" >"$work/caching.sh"
fi

how="txtwalk asks NSD"
[[ -z $through_unbound ]] || how="through Unbound (the caching batch recipe)"
echo "NSD rate limiting: $nsd_rate_limit; $how"
echo
cpus=$(nproc)
echo "| xargs -P | domains/s | s for $count domains | min–max s |"
echo "|---|---|---|---|"
for parallel in 1 4 "$cpus"; do
  sed "s/-P 4 /-P $parallel /" "$work/recipe.sh" >"$work/recipe-$parallel.sh"
  : >"$work/times"
  for ((run = 0; run < runs; run++)); do
    rm -rf "$work/run" && mkdir "$work/run"
    cp "$work/zone/domains.txt" "$work/run/"
    batch=("$work/recipe-$parallel.sh")
    if [[ -n $through_unbound ]]; then
      cp "$work/recipe-$parallel.sh" "$work/run/batch.sh"
      cp "$work/batch-unbound.conf" "$work/run/"
      batch=("$work/caching.sh")
    fi
    start=$(date +%s.%N)
    (cd "$work/run" && PATH="$(dirname "$txtwalk"):$PATH" bash "${batch[@]}") >"$work/stdout" 2>&1 || true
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
