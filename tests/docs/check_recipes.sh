#!/usr/bin/env bash
# Checks the pages' examples and recipes against the program, each as its page writes it, inside
# a private namespace where the test name server serves the names and addresses they use: the
# README's demo example, doc/guide.md's table of what the list does and does not follow,
# doc/recipes.md's address check, asking a chosen server (as root and as a user), failing fast
# against a dead server, and bounding a run with timeout; and the errors page's account of the
# loop check.
# Usage: scripts/lib/in_netns.sh tests/docs/check_recipes.sh README GUIDE RECIPES TXTWALK TEST_NAME_SERVER SOURCE_DIR
set -euo pipefail

usage="usage: check_recipes.sh README GUIDE RECIPES TXTWALK TEST_NAME_SERVER SOURCE_DIR"
readme=$(realpath "${1:?$usage}")
guide=$(realpath "${2:?$usage}")
recipes_page=$(realpath "${3:?$usage}")
txtwalk=$(realpath "${4:?$usage}")
name_server=$(realpath "${5:?$usage}")
source_dir=${6:?$usage}

source "$source_dir/scripts/lib/servers.sh"
source "$source_dir/tests/docs/doc_checks.sh"
require_private_namespace "recipes"
hostname recipes
work=$(mktemp -d /tmp/txtwalk-recipes.XXXXXX)
chmod 755 "$work"
trap 'servers_stop_all; rm -rf "$work"' EXIT
# A copy that the unprivileged user below can run too: the build tree may sit in a folder only
# its owner can enter.
mkdir -m 755 "$work/program"
install -m 755 "$txtwalk" "$work/program/txtwalk"
PATH="$work/program:$PATH"
export PATH
# The addresses the recipes name, on loopback here.
for address in 127.0.0.2 192.0.2.53 198.51.100.53; do ip addr add "$address/32" dev lo; done
private_resolv_conf "recipes" "$work/resolv.conf"

failures=0
fail() { echo "FAIL recipes: $*" >&2; failures=$((failures + 1)); }

# --- The README's console example, against the demo zone.
serve demo "$(cat "$source_dir/demo/demo.scenario")" 127.0.0.1
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
example=$(doc_block "$readme" "demo example")
command=$(sed -n 's/^\$ //p' <<<"$example")
want=$(grep -v '^\$ ' <<<"$example")
output=$(bash -c "$command" 2>&1) || true
[[ -n $command && $output == "$want" ]] || fail "demo example '$command': printed '$output', the page shows '$want'"

# --- What the list does and does not follow: each row's records as t.example, its output.
inc=$(txt_rules inc.example 'v=spf1 ip4:203.0.113.1 -all')
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
# Each row becomes: the expected lines, \x1e, the records; lines and records separated by \x1f.
awk -v marker='<!-- follow examples' '
  index($0, marker) == 1 { marked = 1; next }
  !marked { next }
  /^\|/ { rows++ }
  rows > 2 && /^\|/ {
    line = substr($0, 3, length($0) - 4)
    n = split(line, cell, / \| /)
    if (n != 3) { print "bad row: " $0 > "/dev/stderr"; exit 1 }
    records = spans(cell[2]); printed = spans(cell[3])
    print printed "\036" records
    next
  }
  rows > 0 && !/^\|/ { exit }
  function spans(text,    out, sep) {
    while (match(text, /`[^`]*`/)) {
      out = out sep substr(text, RSTART + 1, RLENGTH - 2); sep = "\037"
      text = substr(text, RSTART + RLENGTH)
    }
    return out
  }' "$guide" >"$work/follow"
[[ $(wc -l <"$work/follow") -ge 7 ]] || fail "the follow table has $(wc -l <"$work/follow") rows"
row=0
while IFS=$'\036' read -r printed records; do
  row=$((row + 1))
  IFS=$'\037' read -r -a record_list <<<"$records"
  serve follow "$(txt_rules t.example "${record_list[@]}")
$inc" 127.0.0.1
  status=0
  output=$(txtwalk t.example) || status=$?
  want=${printed//$'\037'/$'\n'}
  want_status=0
  [[ $want == Error:* ]] && want_status=1
  [[ $output == "$want" && $status == "$want_status" ]] ||
    fail "follow table row $row (${record_list[*]}): printed '$output' (status $status), the page says '$want'"
done <"$work/follow"

# --- The address check: the page's policy, and more lines that must be kept or reported.
recipe=$(doc_block "$recipes_page" "address check recipe")
# POLICY|addresses.txt (\n-separated)|standard error|status line
page_policy='v=spf1 ip4:192.0.2.1 ip4:999.1.1.1/99 ip4:10.0.0.0/8 ip4:192.0.2.1 ip4:01.2.3.4 ip4:1.2.3.4:80 -all'
grep -qF "\`$page_policy\`" "$recipes_page" || fail "the address check's example policy is not in the page"
bad='not an IPv4 address or range:'
checks=$(cat <<EOF
$page_policy|1.2.3.4\n10.0.0.0/8\n192.0.2.1|$bad 999.1.1.1/99\n$bad 01.2.3.4|status: 1
v=spf1 ip4:192.0.2.1 ip4:0.0.0.0/0 ip4:255.255.255.255/32 ip4:192.0.2.1 ip4:9.9.9.9 ip4:10.0.0.0/8 include:inc.example|0.0.0.0/0\n9.9.9.9\n10.0.0.0/8\n192.0.2.1\n203.0.113.1\n255.255.255.255/32||status: 0
v=spf1 ip4:256.1.1.1 ip4:1.2.3 ip4:1.2.3.4/ ip4:1.2.3.4/033 ip4:1.2.3.4/33 ip4:1.2.3.4/8/8 ip4:1..2.3 ip4:1.2.3.4.5 ip4:/8||$bad 256.1.1.1\n$bad 1.2.3\n$bad 1.2.3.4/\n$bad 1.2.3.4/033\n$bad 1.2.3.4/33\n$bad 1.2.3.4/8/8\n$bad 1..2.3\n$bad 1.2.3.4.5\n$bad /8|status: 1
EOF
)
while IFS='|' read -r policy want_list want_errors want_status; do
  serve address "$(txt_rules example.com "$policy")
$inc" 127.0.0.1
  mkdir -p "$work/address" && rm -f "$work/address/addresses.txt"
  output=$(cd "$work/address" && bash -c "$recipe" 2>"$work/address.err")
  got_list=$(cat "$work/address/addresses.txt")
  [[ $got_list == "$(printf '%b' "$want_list")" && $(cat "$work/address.err") == "$(printf '%b' "$want_errors")" &&
     $output == "$want_status" ]] ||
    fail "address check of '$policy': kept '$got_list', reported '$(cat "$work/address.err")', said '$output'"
done <<<"$checks"
# A failed expansion fails the pipeline: its error line on standard error, nothing kept.
serve address "$inc" 127.0.0.1
output=$(cd "$work/address" && bash -c "$recipe" 2>"$work/address.err")
[[ $output == 'status: 1' && ! -s $work/address/addresses.txt &&
   $(cat "$work/address.err") == 'Error: error looking up TXT records for example.com: lookup example.com on 127.0.0.1:53: no such host' ]] ||
  fail "address check of a failed expansion: said '$output', reported '$(cat "$work/address.err")'"

# --- Asking a chosen name server: 192.0.2.53 has the policy; the host's server, 127.0.0.1, must
# never be asked, and the host's resolv.conf must stay as it was.
serve chosen "$(txt_rules example.com 'v=spf1 ip4:192.0.2.99 -all')
name * listen=127.0.0.1:53
  txt \"v=spf1 ip4:127.9.9.9 -all\"" 192.0.2.53 127.0.0.1
printf 'nameserver 127.0.0.1\n' >"$work/resolv.conf"
host_conf=$(cat /etc/resolv.conf)
# fold_coverage PREFIX: adds each coverage data file written under PREFIX (by GCOV_PREFIX) to the
# file at the path it stands for, folder by folder, with gcov-tool. No files: not a coverage build.
fold_coverage() {
  local prefix=$1 written folder merged file
  [[ -d $prefix ]] || return 0
  while IFS= read -r written; do
    folder=${written#"$prefix"}
    merged=$(mktemp -d "$work/merged.XXXXXX")
    gcov-tool merge -o "$merged" "$written" "$folder" >/dev/null
    # The merge writes every file of both folders; only the user's go back.
    for file in "$written"/*.gcda; do cp "$merged/${file##*/}" "$folder/"; done
    rm -rf "$merged"
  done < <(find "$prefix" -name '*.gcda' -printf '%h\n' | sort -u)
}
# run_chosen MARKER USER: the block in a fresh folder, as USER (root: as we are).
run_chosen() {
  local dir=$work/chosen-$RANDOM output status=0 before
  mkdir "$dir"
  before=$(queries chosen 'udp 127.0.0.1:53')
  if [[ $2 == root ]]; then
    output=$(cd "$dir" && bash -c "$(doc_block "$recipes_page" "$1")" 2>&1) || status=$?
  else
    chown "$2" "$dir"
    # A coverage build's data files sit in the build tree, which the user cannot write: its
    # counts go to the user's folder instead, and are added to the build's own after.
    output=$(cd "$dir" && GCOV_PREFIX=$dir/gcov setpriv --reuid="$2" --regid="$2" --clear-groups -- \
      bash -c "$(doc_block "$recipes_page" "$1")" 2>&1) || status=$?
    fold_coverage "$dir/gcov"
  fi
  [[ $output == 192.0.2.99 && $status == 0 ]] || fail "$1 as $2: printed '$output', status $status"
  [[ $(queries chosen 'udp 127.0.0.1:53') == "$before" ]] || fail "$1 as $2: the host's name server was asked"
  [[ $(cat /etc/resolv.conf) == "$host_conf" ]] || fail "$1 as $2: /etc/resolv.conf changed"
}
run_chosen "chosen-server recipe as root" root
run_chosen "chosen-server recipe as a user" root
# As a real unprivileged user, when we are the machine's root; inside a user namespace of our
# own there is no second user to become.
if [[ $(awk '{ print $1, $2, $3 }' /proc/self/uid_map) == "0 0 4294967295" ]]; then
  run_chosen "chosen-server recipe as a user" 65534
else
  echo "recipes: the user recipe ran as this namespace's root only: no unprivileged user here" >&2
fi

# --- Failing fast: the page's settings as /etc/resolv.conf, 192.0.2.53 silent. The domain makes 7
# lookups; with rotate, 4 of them start at the dead server, each costing the 1 s timeout.
doc_block "$recipes_page" "dead-server recipe" >"$work/resolv.conf"
serve dead "name * listen=192.0.2.53:53
  silent
$(txt_rules d.example 'v=spf1 ip4:10.0.0.1 include:p.example -all')
$(txt_rules p.example 'v=spf1 ip4:192.0.2.0/24 -all')" 192.0.2.53 198.51.100.53
start=$(date +%s%N)
output=$(txtwalk d.example) || true
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[[ $output == $'10.0.0.1\n192.0.2.0/24' ]] || fail "dead server: printed '$output'"
dead=$(queries dead 'udp 192.0.2.53:53')
live=$(queries dead 'udp 198.51.100.53:53')
[[ $dead == 4 && $live == 7 ]] || fail "dead server: $dead queries to the dead one (page: 4), $live to the live one (7)"
((elapsed_ms >= 4000 && elapsed_ms < 6500)) || fail "dead server: took $elapsed_ms ms, the page says 4.0 s"
grep -qF '| `timeout:1 attempts:1 rotate` | 4.0 s | 4 |' "$recipes_page" || fail "dead server: the page's row for the recipe"

# --- Bounding a run: the recipe's "timeout 300", scaled to 3 s; a server that never answers.
mkdir -p "$work/bounded"
timeout_stand_in
recipe=$(doc_block "$recipes_page" "bounded-run recipe")
printf 'nameserver 127.0.0.1\n' >"$work/resolv.conf"
serve bounded "name example.com
  silent" 127.0.0.1
start=$(date +%s%N)
output=$(cd "$work/bounded" && PATH="$work/bin:$PATH" bash -c "$recipe" 2>&1)
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[[ $output == 'status: 124' && -f $work/bounded/list.txt && ! -s $work/bounded/list.txt ]] ||
  fail "bounded run, silent server: said '$output', list.txt: '$(cat "$work/bounded/list.txt" 2>&1)'"
((elapsed_ms >= 3000 && elapsed_ms < 5000)) || fail "bounded run: stopped after $elapsed_ms ms, not 3 s"
# Within the bound, the run's own status and list.
serve bounded "$(txt_rules example.com 'v=spf1 ip4:192.0.2.7 -all')" 127.0.0.1
output=$(cd "$work/bounded" && PATH="$work/bin:$PATH" bash -c "$recipe" 2>&1)
[[ $output == 'status: 0' && $(cat "$work/bounded/list.txt") == 192.0.2.7 ]] ||
  fail "bounded run, answering server: said '$output', list.txt: '$(cat "$work/bounded/list.txt")'"

# --- The errors page's account of the loop check, under "search s.example".
errors_page=$source_dir/doc/errors.md
printf 'nameserver 127.0.0.1\nsearch s.example\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
# NAME GIVEN|records of spf.s.example|the line
loops=$(cat <<EOF
spf|v=spf1 ip4:192.0.2.1 include:spf. -all|Error: SPF reference loop detected at spf.
spf.s.example|v=spf1 ip4:192.0.2.1 include:spf -all|Error: SPF reference loop detected at spf
EOF
)
while IFS='|' read -r given record want; do
  serve loops "$(txt_rules spf.s.example "$record")
$(txt_rules spf. 'v=spf1 ip4:198.51.100.1 -all')
$(txt_rules example.com 'v=spf1 include:example.com. -all')" 127.0.0.1
  output=$(txtwalk "$given") || true
  [[ $output == "$want" ]] || fail "errors page, txtwalk $given with '$record': printed '$output', not '$want'"
done <<<"$loops"
output=$(txtwalk example.com) || true
[[ $output == 'Error: SPF reference loop detected at example.com.' ]] || fail "errors page, example.com: '$output'"
grep -qF '`Error: SPF reference loop detected at spf.`' "$errors_page" || fail "errors page: the search-list loop line"

if [[ $failures -ne 0 ]]; then
  echo "recipes: $failures failure(s)" >&2
  exit 1
fi
echo "recipes: the follow table ($row rows), the address check, a chosen server, a dead server, the time bound and the loop check do what the pages say"
