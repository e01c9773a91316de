#!/usr/bin/env bash
# shellcheck disable=SC2016  # backquotes are the pages' code spans, not command substitutions
# Runs the README's recipes for using the list, each as the page writes it, inside a private
# namespace where the test name server serves the names they use: the review of the records
# (on the page's policy, on clean ones and on one with terms to review further down), merging
# into CIDR blocks, noticing a change from cron, and whether a failure is worth retrying, on a
# line of every kind that doc/errors.md's tables give, against the tables' own answer.
# Usage: scripts/lib/in_netns.sh tests/docs/check_list_recipes.sh README TXTWALK TEST_NAME_SERVER SOURCE_DIR
set -euo pipefail

usage="usage: check_list_recipes.sh README TXTWALK TEST_NAME_SERVER SOURCE_DIR"
readme=$(realpath "${1:?$usage}")
txtwalk=$(realpath "${2:?$usage}")
name_server=$(realpath "${3:?$usage}")
source_dir=${4:?$usage}
errors_page=$source_dir/doc/errors.md
command -v dig >/dev/null || { echo "list recipes: 'dig' is not installed (scripts/setup.sh)" >&2; exit 1; }
[[ -x /usr/bin/python3 ]] || { echo "list recipes: /usr/bin/python3 is not installed (scripts/setup.sh)" >&2; exit 1; }

source "$source_dir/scripts/lib/servers.sh"
source "$source_dir/tests/docs/doc_checks.sh"
require_private_namespace "list recipes"
hostname list-recipes
work=$(mktemp -d /tmp/txtwalk-list.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT
# The system's own tools first (python3 from Debian, not a user's own), then txtwalk.
PATH="$(dirname "$txtwalk"):/usr/sbin:/usr/bin:/sbin:/bin"
export PATH
private_resolv_conf "list recipes" "$work/resolv.conf"
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"

failures=0
fail() { echo "FAIL list recipes: $*" >&2; failures=$((failures + 1)); }

# --- The review: the page's policy gives the page's lines; the others their own.
review=$(doc_block "$readme" "review recipe")
page_policy='v=spf1 ip4:192.0.2.0/24 -ip4:203.0.113.0/24 Include:_spf.provider.example -all'
grep -qF "\`$page_policy\`" "$readme" || fail "the review's example policy is not in the page"
provider=$(txt_rules _spf.provider.example 'v=spf1 ip4:198.51.100.0/24 -all')
serve review "$(txt_rules example.com "$page_policy")
$provider" 127.0.0.1
output=$(txtwalk example.com) || fail "txtwalk on the review's example policy failed: $output"
[[ $output == $'192.0.2.0/24\n203.0.113.0/24' ]] || fail "txtwalk on the review's example policy printed '$output'"
grep -qF 'prints `192.0.2.0/24` and `203.0.113.0/24` with status 0' "$readme" ||
  fail "the page does not say what txtwalk prints for the review's example policy"
mkdir -p "$work/review"
output=$(cd "$work/review" && sh -c "$review" 2>&1) || true
[[ $output == "$(doc_block "$readme" "review example")" ]] ||
  fail "the review of the page's policy printed '$output', the page shows '$(doc_block "$readme" "review example")'"

# RECORDS OF example.com|MORE NAME=RECORD;... (";" between)|the review's lines (\n-separated)
m='needs review:'
cases=$(cat <<EOF
v=spf1 ip4:192.0.2.0/24 +ip4:192.0.2.9 include:clean.example redirect=r.example|clean.example=v=spf1 ip4:198.51.100.1 -all;r.example=v=spf1 ip4:203.0.113.7 ?all|review: 0
v=spf1 include:loop.example -all|loop.example=v=spf1 ip4:192.0.2.1 include:example.com -all|review: 0
v=spf1 include:deep.example -all|deep.example=v=spf1 xinclude:x.example ip4:192.0.2.1;x.example=v=spf1 ~ip4:10.0.0.0/8 mx a:mail.example ip6:2001:db8::/32 ptr exists:%{i}.e.example IP4:1.2.3.4 include:%{d}.example ?all|$m x.example: ~ip4:10.0.0.0/8: a qualifier other than +, not applied: listed all the same\n$m x.example: mx: not followed or listed\n$m x.example: a:mail.example: not followed or listed\n$m x.example: ip6:2001:db8::/32: not followed or listed\n$m x.example: ptr: not followed or listed\n$m x.example: exists:%{i}.e.example: a macro, not expanded\n$m x.example: IP4:1.2.3.4: upper case: not seen, or a name cut short\n$m x.example: include:%{d}.example: a macro, not expanded\nreview: 1
v=spf1 include:inc.Example -all|inc.=v=spf1 ip4:192.0.2.1|$m example.com: include:inc.Example: upper case: not seen, or a name cut short\nreview: 1
v=spf1 ip4:192.0.2.1 -all|example.com=v=spf1 ip4:192.0.2.2 -all|$m example.com: more than one SPF record; txtwalk takes the first\nreview: 1
EOF
)
while IFS='|' read -r policy more want; do
  scenario=$(txt_rules example.com "$policy")
  IFS=';' read -r -a others <<<"$more"
  for other in "${others[@]}"; do scenario+=$'\n'$(txt_rules "${other%%=*}" "${other#*=}"); done
  # Two records of one name: one rule with both.
  scenario=$(awk '/^name / { if (seen[$2]++) next } 1' <<<"$scenario")
  serve review "$scenario" 127.0.0.1
  output=$(cd "$work/review" && sh -c "$review" 2>&1) || true
  [[ $output == "$(printf '%b' "$want")" ]] || fail "the review of '$policy' ($more) printed '$output'"
done <<<"$cases"

# --- Merging into CIDR blocks: the page's example.
cd "$work" && mkdir merge && cd merge
printf '%s\n' 10.0.0.0/25 10.0.0.128/25 10.0.1.7 192.0.2.1/24 192.0.2.9 >addresses.txt
grep -qF 'From `10.0.0.0/25`, `10.0.0.128/25`, `10.0.1.7`,
`192.0.2.1/24` and `192.0.2.9`, `merged.txt` gets `10.0.0.0/24`, `10.0.1.7/32` and `192.0.2.0/24`' "$readme" ||
  fail "the merge recipe's example is not the page's"
sh -c "$(doc_block "$readme" "merge recipe")" || fail "the merge recipe failed"
[[ $(cat merged.txt 2>&1) == $'10.0.0.0/24\n10.0.1.7/32\n192.0.2.0/24' ]] || fail "the merge recipe wrote '$(cat merged.txt 2>&1)'"
: >addresses.txt
if ! sh -c "$(doc_block "$readme" "merge recipe")" || [[ -s merged.txt ]]; then
  fail "the merge recipe on an empty list: '$(cat merged.txt)'"
fi
cd "$work"

# --- Noticing a change: runs from cron, with the list, a failure and a change in between.
mkdir change && cd change
timeout_stand_in
recipe=$(doc_block "$readme" "change recipe")
# RECORD of example.com ("-": none)|what the run prints|on standard error|example.com.last afterwards
runs=$(cat <<'EOF'
v=spf1 ip4:192.0.2.1 ip4:192.0.2.2 -all|||192.0.2.1 192.0.2.2
v=spf1 ip4:192.0.2.2 ip4:192.0.2.1 ip4:192.0.2.1 -all|||192.0.2.1 192.0.2.2
-||txtwalk example.com failed with status 1, not a change: Error: error looking up TXT records for example.com: lookup example.com on 127.0.0.1:53: no such host|192.0.2.1 192.0.2.2
v=spf1 ip4:192.0.2.1 ip4:192.0.2.3 -all|-192.0.2.2 +192.0.2.3 the list of example.com changed||192.0.2.1 192.0.2.3
v=spf1 ip4:192.0.2.1 ip4:192.0.2.3 -all|||192.0.2.1 192.0.2.3
EOF
)
run=0
while IFS='|' read -r record want_out want_err want_last; do
  run=$((run + 1))
  scenario="name other.example"
  [[ $record == - ]] || scenario=$(txt_rules example.com "$record")
  serve change "$scenario" 127.0.0.1
  out=$(PATH="$work/bin:$PATH" sh -c "$recipe" 2>"$work/change.err") || true
  # The diff's header lines hold times; its changed lines and the message are compared.
  out=$(grep -v '^---\|^+++\|^@@\|^ ' <<<"$out" | tr '\n' ' ')
  [[ ${out% } == "$want_out" && $(cat "$work/change.err") == "$want_err" &&
     $(tr '\n' ' ' <example.com.last) == "$want_last " && $(ls -A | tr '\n' ' ') == "example.com.last " ]] ||
    fail "change recipe, run $run ($record): printed '$out', error '$(cat "$work/change.err")', kept '$(tr '\n' ' ' <example.com.last)', files '$(ls -A | tr '\n' ' ')'"
done <<<"$runs"
cd "$work"

# --- Whether to retry: a line for every row of doc/errors.md's tables, against its own answer.
retry=$(doc_block "$readme" "retry recipe")
# table_rows HEADING: the rows of the first table after HEADING: first cell, tab, last cell.
table_rows() {
  awk -v heading="$1" '
    $0 == heading { inside = 1; next }
    inside && /^\|/ { rows++; if (rows > 2) print; next }
    inside && rows { exit }' "$errors_page" |
    awk -F ' \\| ' '{ first = substr($1, 3); last = $NF; sub(/ \|$/, "", last); print first "\t" last }'
}
# spans TEXT: each `code span` of TEXT on a line of its own.
spans() { grep -o '`[^`]*`' <<<"$1" | sed 's/^`//; s/`$//'; }
lookup='Error: error looking up TXT records for a.example: lookup a.example'
{
  table_rows '## Every line at a glance' | while IFS=$'\t' read -r line answer; do
    [[ $line == *'REASON'* ]] && continue
    spans "$line" | sed 's/^\.\.\. /Error: SPF expansion exceeds /; s/ D$/ a.example/' | sed "s/\$/\t$answer/"
  done
  table_rows '### REASON' | while IFS=$'\t' read -r reason answer; do
    [[ $answer == 'by CAUSE'* ]] && continue
    for text in $(spans "$reason" | tr ' ' '_'); do
      text=${text//_/ }
      if [[ $reason == *'(no server named)'* ]]; then
        printf '%s: %s\t%s\n' "$lookup" "$text" "$answer"
      else
        printf '%s on 127.0.0.1:53: %s\t%s\n' "$lookup" "$text" "$answer"
      fi
    done
  done
  table_rows '### Transport texts' | while IFS=$'\t' read -r cause answer; do
    for text in $(spans "$cause" | tr ' ' '_'); do
      text=${text//_/ }
      case $text in
      '...: '*) text="socket: ${text#...: }" ;;
      *': ...') text="${text%...}input/output error" ;;
      esac
      case $text in
      'i/o timeout' | read:*) op='read udp 127.0.0.1:40512->127.0.0.1:53' ;;
      write:*) op='write udp 127.0.0.1:40512->127.0.0.1:53' ;;
      *) op='dial udp 127.0.0.1:53' ;;
      esac
      printf '%s on 127.0.0.1:53: %s: %s\t%s\n' "$lookup" "$op" "$text" "$answer"
    done
  done
} >"$work/retry.cases"
[[ $(wc -l <"$work/retry.cases") -ge 25 ]] || fail "only $(wc -l <"$work/retry.cases") lines from doc/errors.md's tables"
while IFS=$'\t' read -r line answer; do
  want=1
  [[ $answer == yes* ]] && want=0
  [[ $answer == yes* || $answer == no* ]] || { fail "doc/errors.md: '$answer' for '$line' is neither yes nor no"; continue; }
  got=0
  sh -c "$retry"'
retry_later "$1"' sh "$line" || got=$?
  [[ $got == "$want" ]] || fail "retry recipe: '$line' gives $got, doc/errors.md says '$answer'"
done <"$work/retry.cases"
cases_checked=$(wc -l <"$work/retry.cases")

if [[ $failures -ne 0 ]]; then
  echo "list recipes: $failures failure(s)" >&2
  exit 1
fi
echo "list recipes: the review, the merge, the change from cron and the retry case ($cases_checked lines of doc/errors.md) do what the page says"
