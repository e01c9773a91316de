#!/usr/bin/env bash
# Runs the README's "Many domains" recipe as written, against NSD serving a generated zone inside
# a private namespace, and checks what it promises: one output file per domain holding exactly
# that domain's list or error line, one status line per domain, xargs's 123 when a domain failed.
# Usage: scripts/in_netns.sh tests/docs/check_many_domains.sh README TXTWALK SOURCE_DIR
set -euo pipefail

readme=${1:?usage: check_many_domains.sh README TXTWALK SOURCE_DIR}
txtwalk=${2:?usage: check_many_domains.sh README TXTWALK SOURCE_DIR}
source_dir=${3:?usage: check_many_domains.sh README TXTWALK SOURCE_DIR}
command -v nsd >/dev/null || { echo "many domains: 'nsd' is not installed (scripts/setup.sh)" >&2; exit 1; }
command -v dig >/dev/null || { echo "many domains: 'dig' is not installed (scripts/setup.sh)" >&2; exit 1; }

source "$source_dir/scripts/servers.sh"
require_private_namespace "many domains"
hostname many-domains
work=$(mktemp -d /tmp/txtwalk-many.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT

# The recipe: the first sh block after the README's marker line.
bash "$source_dir/scripts/many_domains_recipe.sh" "$readme" >"$work/recipe.sh"

bash "$source_dir/scripts/many_domains_zone.sh" "$work/zone" 40
nsd_start "$work" 127.0.0.1 53 "$work/zone" many.test
private_resolv_conf "many domains" "$work/resolv.conf"
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"

# Two failures among the policies: a TXT record that is no policy, and a name that does not exist.
mkdir -p "$work/run"
cp "$work/zone/domains.txt" "$work/run/domains.txt"
cp -r "$work/zone/expected" "$work/expected"
printf 'nospf.many.test\nmissing.many.test\n' >>"$work/run/domains.txt"
echo 'Error: no SPF record found for nospf.many.test' >"$work/expected/nospf.many.test"
echo 'Error: error looking up TXT records for missing.many.test: lookup missing.many.test on 127.0.0.1:53: no such host' \
  >"$work/expected/missing.many.test"

status=0
(cd "$work/run" && PATH="$(dirname "$txtwalk"):$PATH" bash "$work/recipe.sh") >"$work/stdout" 2>&1 ||
  status=$?

failures=0
fail() { echo "FAIL many domains: $*" >&2; failures=$((failures + 1)); }
diff -r "$work/expected" "$work/run/out" >"$work/diff" || fail "outputs differ: $(head -n 20 "$work/diff")"
awk '{ print $1, ($1 ~ /^(nospf|missing)\./ ? 1 : 0) }' "$work/run/domains.txt" | sort >"$work/want"
awk '{ print $2, $1 }' "$work/run/statuses.txt" | sort >"$work/got"
cmp -s "$work/want" "$work/got" ||
  fail "statuses.txt is not one line per domain with its status: $(diff "$work/want" "$work/got" | head)"
grep -qx 'xargs: 123' "$work/stdout" || fail "the recipe did not report xargs's 123: $(head "$work/stdout")"
[[ $(grep -c '^1 ' "$work/stdout") -eq 2 ]] || fail "the recipe did not list the two failed domains"
[[ $status -eq 0 ]] || fail "the recipe itself ended with status $status"

if [[ $failures -ne 0 ]]; then
  echo "many domains: $failures failure(s)" >&2
  exit 1
fi
echo "many domains: the README's recipe kept $(wc -l <"$work/run/domains.txt") outputs and statuses apart"
