#!/usr/bin/env bash
# Runs doc/recipes.md's "Many domains" recipe as written on a list that holds every awkward line a
# real list can hold, against NSD serving a generated zone (and a silent server for a name that
# must time out) inside a private namespace, and checks what the page promises: one status line
# per name, an output file per name run holding exactly its list or error line, nothing written
# outside out/, duplicates run once, and every name that did not expand reported; then runs the
# caching batch recipe, Unbound in front of NSD, on a few names.
# Usage: scripts/lib/in_netns.sh tests/docs/check_many_domains.sh RECIPES TXTWALK TEST_NAME_SERVER SOURCE_DIR
set -euo pipefail

usage="usage: check_many_domains.sh RECIPES TXTWALK TEST_NAME_SERVER SOURCE_DIR"
recipes_page=${1:?$usage}
txtwalk=$(realpath "${2:?$usage}")
name_server=$(realpath "${3:?$usage}")
source_dir=${4:?$usage}
source "$source_dir/scripts/lib/skip.sh"
command -v nsd >/dev/null || skip_test "many domains: 'nsd' is not installed (scripts/setup.sh)"
command -v dig >/dev/null || skip_test "many domains: 'dig' is not installed (scripts/setup.sh)"
command -v unbound >/dev/null || skip_test "many domains: 'unbound' is not installed (scripts/setup.sh)"

source "$source_dir/scripts/lib/servers.sh"
source "$source_dir/tests/docs/doc_checks.sh"
require_private_namespace "many domains"
hostname many-domains
work=$(mktemp -d /tmp/txtwalk-many.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT

doc_block "$recipes_page" "many-domains recipe" >"$work/recipe.sh"

bash "$source_dir/scripts/lib/many_domains_zone.sh" "$work/zone" 40
nsd_start "$work" 127.0.0.1 53 "$work/zone" many.test
# slow.example: NSD refuses it (not its zone), the second server never answers.
ip addr add 127.0.0.2/8 dev lo
printf 'name slow.example\n  silent\n' >"$work/slow.scenario"
server_start "$work/slow.log" "$name_server" --listen 127.0.0.2:53 --scenario "$work/slow.scenario" \
  --ready-file "$work/slow.ready" --max-seconds 100
server_wait "test name server" 10 "$work/slow.log" server_ready_file "$work/slow.ready"
private_resolv_conf "many domains" "$work/resolv.conf"
printf 'nameserver 127.0.0.1\nnameserver 127.0.0.2\noptions timeout:5 attempts:1\n' >"$work/resolv.conf"

# The recipe's "timeout 300", scaled down so that the check waits 3 s instead of five minutes.
timeout_stand_in

long=$(printf 'a%.0s' {1..300})
# The list: the generated domains, then every case below. Line 1 starts with a UTF-8 byte-order
# mark and a blank, lines 2 and 3 end in CRLF, line 4 has blanks on both sides.
mkdir -p "$work/top/run"
cp -r "$work/zone/expected" "$work/expected"
{
  sed -n '1s/^/\xef\xbb\xbf /p' "$work/zone/domains.txt"
  sed -n '2,3s/$/\r/p' "$work/zone/domains.txt"
  sed -n '4s/.*/ \t&\t /p' "$work/zone/domains.txt"
  tail -n +5 "$work/zone/domains.txt"
} >"$work/top/run/domains.txt"

# NAME<TAB>the status line the recipe must print for it ("-": none, the line is dropped).
# The six marked "old" ended with status 2 from sh and were missed by the earlier recipe's
# grep '^1 ': an empty line (out/ is a folder), ".", "..", a name in a folder that does not exist,
# a name ending in "/", a name too long for a file.
cases=$(cat <<EOF
	-	an empty line (old)
   	-	a blank line
.	skipped .: not usable as a file name	"." (old)
..	skipped ..: not usable as a file name	".." (old)
a/b.many.test	skipped a/b.many.test: not usable as a file name	a name in a folder (old)
trailing/	skipped trailing/: not usable as a file name	a name ending in "/" (old)
$long	skipped $long: longer than a file name	a name over 255 bytes (old)
../escape.example	skipped ../escape.example: not usable as a file name	would write outside out/
/abs.many.test	skipped /abs.many.test: not usable as a file name	would share out/abs.many.test
d1.many.test	-	a duplicate
d3.many.test	-	a duplicate of a line that ends in CRLF
  d5.many.test 	-	a duplicate once the blanks around it are removed
in side.many.test	1 in side.many.test	a blank inside a name, kept
nospf.many.test	1 nospf.many.test	no SPF record
missing.many.test	1 missing.many.test	a name that does not exist
tab\tname.many.test	1 tab\tname.many.test	a backslash, printed as it is
slow.example	124 slow.example	a run stopped by timeout
EOF
)
cut -f 1 <<<"$cases" >>"$work/top/run/domains.txt"
echo 'Error: no SPF record found for nospf.many.test' >"$work/expected/nospf.many.test"
echo 'Error: error looking up TXT records for missing.many.test: lookup missing.many.test on 127.0.0.1:53: no such host' \
  >"$work/expected/missing.many.test"
echo 'Error: error looking up TXT records for in side.many.test: lookup in side.many.test: no such host' \
  >"$work/expected/in side.many.test"
echo 'Error: error looking up TXT records for tab\tname.many.test: lookup tab\tname.many.test: no such host' \
  >"$work/expected/tab\\tname.many.test"
: >"$work/expected/slow.example"

status=0
(cd "$work/top/run" && PATH="$work/bin:$(dirname "$txtwalk"):$PATH" bash "$work/recipe.sh") >"$work/stdout" 2>"$work/stderr" ||
  status=$?

failures=0
fail() { echo "FAIL many domains: $*" >&2; failures=$((failures + 1)); }
[[ $status -eq 0 ]] || fail "the recipe itself ended with status $status"

# Every name run has its output in out/, and nothing else was written anywhere.
diff -r "$work/expected" "$work/top/run/out" >"$work/diff" || fail "outputs differ: $(head -n 20 "$work/diff")"
[[ $(ls -A "$work/top") == run ]] || fail "written beside the run's folder: $(ls -A "$work/top")"
[[ $(ls -A "$work/top/run" | sort | tr '\n' ' ') == "domains.txt out statuses.txt " ]] ||
  fail "written beside out/: $(ls -A "$work/top/run" | tr '\n' ' ')"

# One status line per distinct name: 0 for the generated domains, the table's line for the rest.
{
  sed 's/^/0 /' "$work/zone/domains.txt"
  cut -f 2 <<<"$cases" | grep -vx -- -
} | sort >"$work/want"
sort "$work/top/run/statuses.txt" >"$work/got"
diff "$work/want" "$work/got" >"$work/diff" ||
  fail "statuses.txt is not one line per name with its status: $(head -n 20 "$work/diff")"

# The recipe reports every name that did not expand: each case with a status line, among them
# the six the earlier grep '^1 ' missed, and nothing else.
cut -f 2 <<<"$cases" | grep -vx -- - | sort >"$work/want"
sed -n '2,$p' "$work/stdout" | sort >"$work/got"
diff "$work/want" "$work/got" >"$work/diff" || fail "the reported names differ: $(head -n 20 "$work/diff")"
while IFS=$'\t' read -r _ line what; do
  [[ $what == *'(old)' && $line != - ]] || continue
  grep -qxF -- "$line" "$work/got" || fail "not reported: $what"
done <<<"$cases"
[[ $(head -n 1 "$work/stdout") == 'xargs: 123' ]] || fail "the recipe did not report xargs's 123: $(head -n 3 "$work/stdout")"
[[ ! -s $work/stderr ]] || fail "the recipe wrote to standard error: $(head -n 5 "$work/stderr")"

# --- The caching batch recipe as written, with the page's Unbound configuration (sent to NSD for
# many.test), on a small batch: the same outputs and statuses, and Unbound gone afterwards.
mkdir -p "$work/cached"
{ doc_block "$recipes_page" "batch resolver config" && cat "$work/zone/unbound-stub.conf"; } >"$work/cached/batch-unbound.conf"
cp "$work/recipe.sh" "$work/cached/batch.sh"
printf '\xef\xbb\xbfd1.many.test\n d2.many.test\r\nd3.many.test\nd2.many.test\nnospf.many.test\n' >"$work/cached/domains.txt"
status=0
(cd "$work/cached" && PATH="$(dirname "$txtwalk"):$PATH" bash -c "$(doc_block "$recipes_page" "caching batch recipe")") \
  >"$work/cached.stdout" 2>"$work/cached.stderr" || status=$?
[[ $status -eq 0 ]] || fail "the caching batch recipe ended with status $status: $(head -n 5 "$work/cached.stderr")"
[[ $(cat "$work/cached.stdout") == $'xargs: 123\n1 nospf.many.test' ]] ||
  fail "the caching batch recipe printed '$(cat "$work/cached.stdout")'"
[[ $(sort "$work/cached/statuses.txt" | tr '\n' ' ') == "0 d1.many.test 0 d2.many.test 0 d3.many.test 1 nospf.many.test " ]] ||
  fail "the caching batch's statuses: $(tr '\n' ' ' <"$work/cached/statuses.txt")"
for name in d1.many.test d2.many.test d3.many.test nospf.many.test; do
  cmp -s "$work/expected/$name" "$work/cached/out/$name" || fail "the caching batch's out/$name: $(cat "$work/cached/out/$name")"
done
[[ ! -s $work/cached.stderr ]] || fail "the caching batch recipe wrote to standard error: $(head -n 5 "$work/cached.stderr")"
! dig @127.53.0.1 +time=1 +tries=1 localhost >/dev/null 2>&1 || fail "Unbound still answers after the caching batch recipe"

if [[ $failures -ne 0 ]]; then
  echo "many domains: $failures failure(s)" >&2
  exit 1
fi
echo "many domains: the page's recipe ran $(wc -l <"$work/top/run/statuses.txt") names, reported each failure and wrote only into out/; through the caching resolver too"
