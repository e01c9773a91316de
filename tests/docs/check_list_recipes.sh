#!/usr/bin/env bash
# shellcheck disable=SC2016  # backquotes are the pages' code spans, not command substitutions
# Runs doc/recipes.md's recipes for using the list, each as the page writes it, inside a private
# namespace where the test name server serves the names they use, on tables of awkward cases with
# each run's status checked: the review of the records (the page's policies, clean ones, terms to
# review further down, and names it cannot read: no such host, no SPF record, no reply, a server
# failure, a name with a blank, an empty name); merging into CIDR blocks; noticing a change from
# cron (a list, a failure, a change, a stopped run, and names that must not write outside its
# folder: "../x", "/", a leading "-"); and what to do about each name of a batch (the
# many-domains recipe run on names that succeed, fail, are stopped or cannot be written), with
# the retry recipe's answer for a line of every kind: the library's own failure kinds where
# txtwalk_facts prints them ("kind" entries), doc/errors.md's "retry later?" column otherwise.
# Usage: scripts/lib/in_netns.sh tests/docs/check_list_recipes.sh RECIPES TXTWALK TEST_NAME_SERVER SOURCE_DIR FACTS
set -euo pipefail

usage="usage: check_list_recipes.sh RECIPES TXTWALK TEST_NAME_SERVER SOURCE_DIR FACTS"
recipes_page=$(realpath "${1:?$usage}")
txtwalk=$(realpath "${2:?$usage}")
name_server=$(realpath "${3:?$usage}")
source_dir=${4:?$usage}
facts_tool=$(realpath "${5:?$usage}")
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
# dig's own tries where a server does not answer: one, of a second.
export HOME=$work/home
mkdir -p "$HOME"
printf '+time=1 +tries=1\n' >"$HOME/.digrc"
# The recipes' "timeout 300", scaled to 3 s ($work/bin/timeout).
timeout_stand_in

failures=0
fail() { echo "FAIL list recipes: $*" >&2; failures=$((failures + 1)); }
# flat FILE: the file's text on one line, runs of blanks as one space.
flat() { tr -s ' \n' ' ' <"$1"; }

# --- The review: the page's policies give the page's lines; the others their own.
review=$(doc_block "$recipes_page" "review recipe")
# The block as written, and as a function of the name given ($1) in place of example.com.
review_of=$(sed 's/^review example\.com$/review "$1"/' <<<"$review")
[[ $review_of != "$review" ]] || fail "the review recipe does not end by reviewing example.com"
page_policy='v=spf1 ip4:192.0.2.0/24 -ip4:203.0.113.0/24 Include:_spf.provider.example -all'
grep -qF "\`$page_policy\`" "$recipes_page" || fail "the review's example policy is not in the page"
provider=$(txt_rules _spf.provider.example 'v=spf1 ip4:198.51.100.0/24 -all')
serve review "$(txt_rules example.com "$page_policy")
$provider" 127.0.0.1
output=$(txtwalk example.com) || fail "txtwalk on the review's example policy failed: $output"
[[ $output == $'192.0.2.0/24\n203.0.113.0/24' ]] || fail "txtwalk on the review's example policy printed '$output'"
grep -qF 'prints `192.0.2.0/24` and `203.0.113.0/24` with status 0' "$recipes_page" ||
  fail "the page does not say what txtwalk prints for the review's example policy"
mkdir -p "$work/review"
output=$(cd "$work/review" && sh -c "$review" 2>&1) || true
[[ $output == "$(doc_block "$recipes_page" "review example")" ]] ||
  fail "the review of the page's policy printed '$output', the page shows '$(doc_block "$recipes_page" "review example")'"
# The page's name that cannot be read: txtwalk fails on it, and the review says so.
gone_policy='v=spf1 ip4:192.0.2.1 include:gone.example -all'
[[ $(flat "$recipes_page") == *"\`$gone_policy\`"* ]] || fail "the review's example of a name not read is not in the page"
serve review "$(txt_rules example.com "$gone_policy")" 127.0.0.1
output=$(txtwalk example.com 2>&1) || true
[[ $output == 'Error: error looking up TXT records for gone.example: lookup gone.example on 127.0.0.1:53: no such host' ]] ||
  fail "txtwalk on the review's example of a name not read printed '$output'"
output=$(cd "$work/review" && sh -c "$review" 2>&1) || true
[[ $output == "$(doc_block "$recipes_page" "review example, a name not read")" ]] ||
  fail "the review of the page's name not read printed '$output'"

# NAME GIVEN|RECORD OF example.com ("-": none)|MORE NAME=RECORD;... (";" between; NAME= alone: a
# name with no records)|the review's lines (\n-separated), its "review: STATUS" last.
# silent.example never answers; servfail.example answers SERVFAIL.
m='needs review:'
u='cannot read:'
cases=$(cat <<EOF
example.com|v=spf1 ip4:192.0.2.0/24 +ip4:192.0.2.9 include:clean.example redirect=r.example|clean.example=v=spf1 ip4:198.51.100.1 -all;r.example=v=spf1 ip4:203.0.113.7 ?all|review: 0
example.com|v=spf1 include:loop.example -all|loop.example=v=spf1 ip4:192.0.2.1 include:example.com -all|review: 0
example.com|v=spf1 include:deep.example -all|deep.example=v=spf1 xinclude:x.example ip4:192.0.2.1;x.example=v=spf1 ~ip4:10.0.0.0/8 mx a:mail.example ip6:2001:db8::/32 ptr exists:%{i}.e.example IP4:1.2.3.4 include:%{d}.example ?all|$m x.example: ~ip4:10.0.0.0/8: a qualifier other than +, not applied: listed all the same\n$m x.example: mx: not followed or listed\n$m x.example: a:mail.example: not followed or listed\n$m x.example: ip6:2001:db8::/32: not followed or listed\n$m x.example: ptr: not followed or listed\n$m x.example: exists:%{i}.e.example: a macro, not expanded\n$m x.example: IP4:1.2.3.4: upper case: not seen, or a name cut short\n$m x.example: include:%{d}.example: a macro, not expanded\nreview: 1
example.com|v=spf1 include:inc.Example -all|inc.=v=spf1 ip4:192.0.2.1|$m example.com: include:inc.Example: upper case: not seen, or a name cut short\nreview: 1
example.com|v=spf1 ip4:192.0.2.1 -all|example.com=v=spf1 ip4:192.0.2.2 -all|$m example.com: more than one SPF record; txtwalk takes the first\nreview: 1
nosuch.example|-||$u nosuch.example: NXDOMAIN\nreview: 2
example.com|not a policy||$u example.com: no SPF record\nreview: 2
example.com|-|example.com=|$u example.com: no SPF record\nreview: 2
silent.example|-||$u silent.example: dig ended with status 9: ;; no servers could be reached\nreview: 2
example.com|v=spf1 -IP4:192.0.2.1 include:nospf.example include:silent.example include:servfail.example -all|nospf.example=spf1 ip4:192.0.2.1|$m example.com: -IP4:192.0.2.1: upper case: not seen, or a name cut short\n$u nospf.example: no SPF record\n$u silent.example: dig ended with status 9: ;; no servers could be reached\n$u servfail.example: SERVFAIL\nreview: 2
in side.example|v=spf1 ip4:192.0.2.1 -all||$u 'in side.example': not a host name; txtwalk sends nothing for it\nreview: 2
|v=spf1 ip4:192.0.2.1 -all||$u '': not a host name; txtwalk sends nothing for it\nreview: 2
EOF
)
row=0
while IFS='|' read -r given policy more want; do
  row=$((row + 1))
  scenario=$'name silent.example\n  silent\nname servfail.example\n  rcode 2'
  [[ $policy == - ]] || scenario+=$'\n'$(txt_rules example.com "$policy")
  IFS=';' read -r -a others <<<"$more"
  for other in "${others[@]}"; do
    if [[ $other == *= ]]; then
      scenario+=$'\n'"name ${other%=}"
    else
      scenario+=$'\n'$(txt_rules "${other%%=*}" "${other#*=}")
    fi
  done
  # Two records of one name: one rule with both.
  scenario=$(awk '/^name / { if (seen[$2]++) next } 1' <<<"$scenario")
  serve review "$scenario" 127.0.0.1
  output=$(cd "$work/review" && sh -c "$review_of" sh "$given" 2>&1) || true
  [[ $output == "$(printf '%b' "$want")" ]] || fail "review row $row, '$given' with '$policy' ($more): printed '$output'"
done <<<"$cases"
review_rows=$row

# --- Merging into CIDR blocks: the page's example.
cd "$work" && mkdir merge && cd merge
printf '%s\n' 10.0.0.0/25 10.0.0.128/25 10.0.1.7 192.0.2.1/24 192.0.2.9 >addresses.txt
grep -qF 'From `10.0.0.0/25`, `10.0.0.128/25`, `10.0.1.7`,
`192.0.2.1/24` and `192.0.2.9`, `merged.txt` gets `10.0.0.0/24`, `10.0.1.7/32` and `192.0.2.0/24`' "$recipes_page" ||
  fail "the merge recipe's example is not the page's"
sh -c "$(doc_block "$recipes_page" "merge recipe")" || fail "the merge recipe failed"
[[ $(cat merged.txt 2>&1) == $'10.0.0.0/24\n10.0.1.7/32\n192.0.2.0/24' ]] || fail "the merge recipe wrote '$(cat merged.txt 2>&1)'"
: >addresses.txt
if ! sh -c "$(doc_block "$recipes_page" "merge recipe")" || [[ -s merged.txt ]]; then
  fail "the merge recipe on an empty list: '$(cat merged.txt)'"
fi
cd "$work"


# --- Noticing a change: runs from cron in a folder of its own, with the list, a failure, a stopped
# run and a change in between, then names that must not write outside the folder.
mkdir -p "$work/watch/top/own"
recipe=$(doc_block "$recipes_page" "change recipe")
ok='Error: error looking up TXT records for'
long=$(printf 'a%.0s' {1..256})
# NAME|RECORD of NAME ("-": none; "silent": no reply)|status|what it prints (the diff's changed
# lines and the message, space-joined)|standard error|the folder's files|the kept list of example.com
runs=$(cat <<EOF
example.com|v=spf1 ip4:192.0.2.1 ip4:192.0.2.2 -all|0|||example.com|192.0.2.1 192.0.2.2
example.com|v=spf1 ip4:192.0.2.2 ip4:192.0.2.1 ip4:192.0.2.1 -all|0|||example.com|192.0.2.1 192.0.2.2
example.com|-|1||txtwalk example.com failed with status 1, not a change: $ok example.com: lookup example.com on 127.0.0.1:53: no such host|example.com|192.0.2.1 192.0.2.2
example.com|silent|124||txtwalk example.com failed with status 124, not a change: |example.com|192.0.2.1 192.0.2.2
example.com|v=spf1 ip4:192.0.2.1 ip4:192.0.2.3 -all|0|-192.0.2.2 +192.0.2.3 the list of example.com changed||example.com|192.0.2.1 192.0.2.3
example.com|v=spf1 ip4:192.0.2.1 ip4:192.0.2.3 -all|0|||example.com|192.0.2.1 192.0.2.3
_spf.example|v=spf1 ip4:198.51.100.9 -all|0|||_spf.example example.com|192.0.2.1 192.0.2.3
../x|-|2||watch: ../x: not usable as a file name|_spf.example example.com|192.0.2.1 192.0.2.3
/|-|2||watch: /: not usable as a file name|_spf.example example.com|192.0.2.1 192.0.2.3
a/b|-|2||watch: a/b: not usable as a file name|_spf.example example.com|192.0.2.1 192.0.2.3
..|-|2||watch: ..: not usable as a file name|_spf.example example.com|192.0.2.1 192.0.2.3
|-|2||watch: : not usable as a file name|_spf.example example.com|192.0.2.1 192.0.2.3
$long|-|2||watch: $long: longer than a file name|_spf.example example.com|192.0.2.1 192.0.2.3
-x|-|1||txtwalk -x failed with status 1, not a change: $ok -x: lookup -x: no such host|_spf.example example.com|192.0.2.1 192.0.2.3
--|-|1||txtwalk -- failed with status 1, not a change: $ok --: lookup --: no such host|_spf.example example.com|192.0.2.1 192.0.2.3
in side.example|-|1||txtwalk in side.example failed with status 1, not a change: $ok in side.example: lookup in side.example: no such host|_spf.example example.com|192.0.2.1 192.0.2.3
EOF
)
run=0
while IFS='|' read -r name record want_status want_out want_err want_files want_last; do
  run=$((run + 1))
  # A try longer than the stand-in's 3 s where the server is silent, so that timeout stops the run.
  printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
  case $record in
  -) scenario="name other.example" ;;
  silent)
    scenario=$'name *\n  silent'
    printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:1\n' >"$work/resolv.conf"
    ;;
  *) scenario=$(txt_rules "$name" "$record") ;;
  esac
  serve change "$scenario" 127.0.0.1
  status=0
  out=$(cd "$work/watch/top/own" && PATH="$work/bin:$PATH" sh -c "$recipe" sh "$name" 2>"$work/change.err") || status=$?
  # The diff's header lines hold times and names; its changed lines and the message are compared.
  out=$(grep -v '^---\|^+++\|^@@\|^ ' <<<"$out" | tr '\n' ' ')
  files=$(cd "$work/watch/top/own" && ls -A | sort | tr '\n' ' ')
  [[ $status == "$want_status" && ${out% } == "$want_out" && $(cat "$work/change.err") == "$want_err" &&
     $files == "$want_files " && $(tr '\n' ' ' <"$work/watch/top/own/example.com") == "$want_last " &&
     $(ls -A "$work/watch") == top && $(ls -A "$work/watch/top") == own ]] ||
    fail "change recipe, run $run ('$name', $record): status $status, printed '$out', error '$(cat "$work/change.err")', files '$files', kept '$(tr '\n' ' ' <"$work/watch/top/own/example.com")', beside: '$(ls -A "$work/watch" "$work/watch/top" | tr '\n' ' ')'"
done <<<"$runs"
[[ $(cat "$work/watch/top/own/_spf.example") == 198.51.100.9 ]] || fail "change recipe: _spf.example's kept list"

# --- What to do about each name of a batch: the many-domains recipe as written on names that
# succeed, fail, are stopped, or cannot be written (out/full.example is /dev/full), then the
# retry recipe on its statuses.txt; then statuses the batch cannot make here, written in.
retry=$(doc_block "$recipes_page" "retry recipe")
batch=$(doc_block "$recipes_page" "many-domains recipe")
mkdir -p "$work/batch/out"
ln -s /dev/full "$work/batch/out/full.example"
fooled='fool: lookup fool on 127.0.0.1:53: no such host'
fooled_later='x on 127.0.0.1:53: server misbehaving'
printf '%s\n' ok.example empty.example nospf.example gone.example 'a b.example' loop.example \
  slow.example full.example servfail.example ../x "$fooled" "$fooled_later" >"$work/batch/domains.txt"
serve batch "$(txt_rules ok.example 'v=spf1 ip4:192.0.2.1 -all')
$(txt_rules empty.example 'v=spf1 -all')
$(txt_rules nospf.example 'not a policy')
$(txt_rules loop.example 'v=spf1 include:loop.example -all')
$(txt_rules full.example 'v=spf1 ip4:192.0.2.2 -all')
name slow.example
  silent
name servfail.example
  rcode 2" 127.0.0.1
# A try longer than the stand-in's 3 s, so that timeout stops slow.example's run.
printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:1\n' >"$work/resolv.conf"
(cd "$work/batch" && PATH="$work/bin:$PATH" bash -c "$batch" >"$work/batch.out" 2>"$work/batch.err") || true
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
for line in '124 slow.example' '2 full.example' '1 servfail.example' 'skipped ../x: not usable as a file name'; do
  grep -qxF -- "$line" "$work/batch/statuses.txt" ||
    fail "the batch gave no '$line': $(tr '\n' ';' <"$work/batch/statuses.txt")"
done
# STATUS NAME|out/NAME's lines (\n-separated; "-": no file)
printf '%s\n' '143 killed.example|-' '137 oom-killed.example|-' '139 crashed.example|-' \
  '127 notfound.example|-' '5 odd-status.example|-' '1 two-lines.example|Error: out of memory\nError: out of memory' \
  '1 empty.file.example|' '1 no-file.example|-' '1 new-line.example|Error: a line of another program' |
  while IFS='|' read -r status_line lines; do
    echo "$status_line" >>"$work/batch/statuses.txt"
    [[ $lines == - ]] || printf '%b' "$lines${lines:+\n}" >"$work/batch/out/${status_line#* }"
  done
(cd "$work/batch" && sh -c "$retry") || fail "the retry recipe ended with status $?"
want=$(cat <<EOF
done ok.example
done empty.example
no-policy nospf.example
no-policy gone.example
permanent a b.example
permanent loop.example
try-later slow.example
try-later full.example
try-later servfail.example
permanent ../x
permanent $fooled
permanent $fooled_later
try-later killed.example
try-later oom-killed.example
unknown crashed.example
unknown notfound.example
unknown odd-status.example
unknown two-lines.example
unknown empty.file.example
unknown no-file.example
unknown new-line.example
EOF
)
diff <(sort <<<"$want") <(sort "$work/batch/outcomes.txt") >"$work/diff" ||
  fail "the retry recipe's answers (<: the table's, >: the recipe's): $(tr '\n' ';' <"$work/diff")"
diff <(grep '^try-later ' <<<"$want" | cut -d ' ' -f 2- | sort) <(sort "$work/batch/retry.txt") >"$work/diff" ||
  fail "the retry recipe's retry.txt: $(tr '\n' ';' <"$work/diff")"

# --- The retry recipe's kinds: a line of every kind, the library's table where txtwalk_facts
# prints it ("kind<TAB>TEMPLATE<TAB>NAME", the template with D, S, N, LOCAL, CALL, ERROR and LINE
# for the domain, server, number, local address, system call, error text and a caller's own
# line), doc/errors.md's "retry later?" column otherwise; and lines whose domain holds another
# line's words, which txtwalk prints for a name given with blanks in it.
"$facts_tool" >"$work/facts"
# The command's lines: txtwalk_facts' templates, and its own "out of memory".
{ awk -F '\t' '$1 == "line" { print "Error: " $2 }' "$work/facts"; echo 'Error: out of memory'; } |
  sed -E 's/[][\\.^$*+?(){}|\/]/\\&/g; s/\<[DS]\>/[^ ]+/g; s/\<REASON\>/.+/g; s/^/^/; s/$/$/' >"$work/command_lines"
lookup='Error: error looking up TXT records for a.example: lookup a.example'
if grep -q $'^kind\t' "$work/facts"; then
  kinds_from="the library's failure kinds"
  awk -F '\t' '$1 == "kind" { print $2 "\t" $3 }' "$work/facts" | while IFS=$'\t' read -r text kind; do
    line="Error: ${text#Error: }"
    line=$(sed -E 's/\<D\>/a.example/g; s/\<S\>/127.0.0.1:53/g; s/\<N\>/250/g; s/\<LOCAL\>/127.0.0.1:40512/g;
      s/\<CALL\>/connect/g; s/\<ERROR\>/connection refused/g; s/\<LINE\>/the cache is down/g' <<<"$line")
    grep -qE -f "$work/command_lines" <<<"$line" || continue   # the library's own, not the command's
    printf '%s\t%s\n' "$line" "$kind"
  done >"$work/retry.cases"
  [[ -s $work/retry.cases ]] || fail "txtwalk_facts prints kind entries, but none is a line of the command's: $(grep $'^kind\t' "$work/facts" | head -n 3 | tr '\t\n' ' ;')"
else
  kinds_from="doc/errors.md's retry column"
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
  } | while IFS=$'\t' read -r line answer; do
    # "yes": try-later; "no": permanent, but for the two lines of a name without a policy.
    case $answer in
    yes*) kind=try-later ;;
    no*) kind=permanent ;;
    *) kind="neither yes nor no: $answer" ;;
    esac
    [[ $line == 'Error: no SPF record found for '* || $line == *' on 127.0.0.1:53: no such host' ]] &&
      kind=no-policy
    printf '%s\t%s\n' "$line" "$kind"
  done >"$work/retry.cases"
fi
[[ $(wc -l <"$work/retry.cases") -ge 25 ]] || fail "only $(wc -l <"$work/retry.cases") lines from $kinds_from"
q='q: lookup q on 127.0.0.1:53: no such host'
t='t on 127.0.0.1:53: read udp 127.0.0.1:40512->127.0.0.1:53: i/o timeout'
printf '%s\t%s\n' "Error: error looking up TXT records for $q: lookup $q: no such host" permanent \
  "Error: error looking up TXT records for $t: lookup $t: no such host" permanent \
  "Error: error looking up TXT records for a.example: lookup b.example on 127.0.0.1:53: no such host" unknown \
  'Error: SPF expansion exceeds many lookups at a.example' unknown >>"$work/retry.cases"
case_number=0
while IFS=$'\t' read -r line want; do
  case_number=$((case_number + 1))
  folder=$work/kinds/$case_number
  mkdir -p "$folder/out"
  printf '%s\n' "$line" >"$folder/out/case"
  echo '1 case' >"$folder/statuses.txt"
  (cd "$folder" && sh -c "$retry") || fail "the retry recipe ended with status $? on '$line'"
  got=$(cat "$folder/outcomes.txt")
  [[ $got == "$want case" ]] || fail "retry recipe: '$line' gives '${got% case}', not '$want'"
done <"$work/retry.cases"
cases_checked=$(wc -l <"$work/retry.cases")

if [[ $failures -ne 0 ]]; then
  echo "list recipes: $failures failure(s)" >&2
  exit 1
fi
echo "list recipes: the review ($review_rows rows), the merge, the change from cron ($run runs), a batch's outcomes and the retry case ($cases_checked lines, by $kinds_from) do what the page says"
