#!/usr/bin/env bash
# shellcheck disable=SC2016  # backquotes are the pages' code spans, not command substitutions
# Checks what the README, doc/errors.md and the manual page say the program does in a few cases
# that are easy to get wrong, by running the program in each case inside a private namespace
# against the test name server and comparing with the pages' text: the two ways a TCP reply
# gives EOF; .onion names; a standard descriptor closed at start; SIGPIPE from a list longer than
# a pipe holds; an IPv6 server with IPv6 turned off; "domain ." and the candidate that gives
# "cannot marshal DNS message"; and what options print.
# Usage: scripts/lib/in_netns.sh tests/docs/check_pages.sh TXTWALK TEST_NAME_SERVER SOURCE_DIR
set -euo pipefail

usage="usage: check_pages.sh TXTWALK TEST_NAME_SERVER SOURCE_DIR"
txtwalk=$(realpath "${1:?$usage}")
name_server=$(realpath "${2:?$usage}")
source_dir=${3:?$usage}
readme=$source_dir/README.md
errors_page=$source_dir/doc/errors.md
man_page=$source_dir/doc/txtwalk.1

source "$source_dir/scripts/lib/servers.sh"
source "$source_dir/tests/docs/doc_checks.sh"
require_private_namespace "pages"
hostname pages
work=$(mktemp -d /tmp/txtwalk-pages.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT
private_resolv_conf "pages" "$work/resolv.conf"
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"

failures=0
fail() { echo "FAIL pages: $*" >&2; failures=$((failures + 1)); }

# flat FILE: the file's text on one line, runs of blanks as one space; roff escapes as text.
flat() { sed -e 's/\\-/-/g; s/\\%//g; s/\\&//g; s/\\f[BIRP]//g' "$1" | tr -s ' \n' ' '; }
# man_item TAG: the text of the manual page's .TP item whose tag is ".B TAG", on one line.
man_item() {
  awk -v tag=".B $1" '
    $0 == tag { inside = 1; next }
    inside && /^\.(TP|SS|SH)/ { exit }
    inside' "$man_page" | sed -e 's/\\-/-/g; s/\\%//g' | tr -s ' \n' ' '
}
# errors_row CELL: the row of doc/errors.md whose first cell is CELL.
errors_row() { grep -F -- "| $1 |" "$errors_page" | head -n 1; }

# run ARG... [< > redirections are the caller's]: sets $output and $status.
run() {
  status=0
  output=$(timeout 60 "$txtwalk" "$@") || status=$?
}

# The server's records: a short list; TCP replies cut before the message and inside the length;
# a list of 164 KiB.
# Other names do not exist.
{
  printf 'name short.example\n  txt "v=spf1 ip4:192.0.2.1 ip4:192.0.2.2 -all"\n'
  for fault in close prefix-only "close-after 1"; do
    name=tcp-${fault// /-}.example
    printf 'name %s udp\n  flags aa tc\nname %s tcp\n  txt "v=spf1 ip4:192.0.2.1"\n  tcp %s\n' \
      "$name" "$name" "$fault"
  done
  # long.example: four visits of a record of 4560 terms (over TCP), 41 KiB of list each.
  echo 'name long.example'
  echo '  txt "v=spf1 include:wide.example include:wide.example include:wide.example include:wide.example"'
  printf 'name wide.example udp\n  flags aa tc\nname wide.example tcp\n  txt "v=spf1 "'
  for _ in $(seq 240); do printf ' "%s"' "$(printf 'ip4:10.0.0.1 %.0s' $(seq 19))"; done
  printf '\n'
} >"$work/pages.scenario"
server_start "$work/server.out" "$name_server" --listen 127.0.0.1:53 --scenario "$work/pages.scenario" \
  --log "$work/server.log" --ready-file "$work/server.ready" --max-seconds 100
server=$server_pid
server_wait "test name server" 10 "$work/server.out" server_ready_file "$work/server.ready"

# --- EOF: the server closed the connection before the length, or after the length and before
# the message; both pages must tell both. A cut inside the length is unexpected EOF.
# DIRECTIVE|REASON|words both pages' account of REASON must hold
eof_cases=$(cat <<'EOF'
close|EOF|before any
prefix-only|EOF|length
close-after 1|unexpected EOF|
EOF
)
while IFS='|' read -r fault reason words; do
  run "tcp-${fault// /-}.example"
  # (": EOF" is not the end of ": unexpected EOF".)
  [[ $output == *": $reason" ]] || fail "tcp $fault: printed '$output', not a line ending in '$reason'"
  [[ $(man_item "$reason") == *"$words"* ]] ||
    fail "tcp $fault gives '$reason'; the manual page's item for it does not say so ('$words'): '$(man_item "$reason")'"
  [[ $(errors_row "\`$reason\`") == *"$words"* ]] ||
    fail "tcp $fault gives '$reason'; doc/errors.md's row for it does not say so ('$words')"
done <<<"$eof_cases"

# --- .onion: nothing sent, "lookup D: no such host"; the manual page's causes must name it.
before=$(grep -c . "$work/server.log" || true)
run hidden.onion
[[ $output == 'Error: error looking up TXT records for hidden.onion: lookup hidden.onion: no such host' &&
   $(grep -c . "$work/server.log" || true) == "$before" ]] ||
  fail ".onion: printed '$output', or a query was sent"
causes=$(awk '/^\.SS "Lookup failures"/ { inside = 1; next } inside && /^\.TP/ { exit } inside' "$man_page" | tr -s ' \n' ' ')
[[ $causes == *.onion* ]] || fail "the manual page's causes of 'lookup D: no such host' do not name .onion names: '$causes'"

# --- A standard descriptor closed at start: the run keeps its own status; the README says which.
# CLOSED|list status|error status; each descriptor closed in turn, the others to /dev/null.
statuses=
for closed in '<&- >/dev/null' '>&-' '>/dev/null 2>&-'; do
  line=$closed
  for domain in short.example nosuch.example; do
    status=0
    eval "\"\$txtwalk\" $domain $closed" || status=$?
    line+="|$status"
  done
  statuses+="$line"$'\n'
done
list_status=$(sed -n '1s/.*|\(.*\)|.*/\1/p' <<<"$statuses")
error_status=$(sed -n '1s/.*|//p' <<<"$statuses")
[[ $(cut -d '|' -f 2- <<<"$statuses" | sort -u | grep -c .) == 1 ]] ||
  fail "a closed descriptor: the statuses differ between descriptors: $statuses"
want="keeps its own status: $list_status for a list, $error_status for an error line"
[[ $(flat "$readme") == *"$want"* ]] || fail "a closed descriptor: the README does not say '$want'"

# --- SIGPIPE: a list longer than a pipe holds ends in SIGPIPE under head -n 1, the short
# list (usually) does not; both pages say when.
set +o pipefail
"$txtwalk" long.example | tee "$work/long.out" | wc -c >"$work/long.size"
"$txtwalk" long.example | head -n 1 >/dev/null
long_status=${PIPESTATUS[0]}
short_status=
for _ in 1 2 3 4 5; do
  "$txtwalk" short.example | head -n 1 >/dev/null
  short_status=${PIPESTATUS[0]}
  [[ $short_status == 0 ]] && break
done
set -o pipefail
(($(cat "$work/long.size") > 2 * 65536)) || fail "long.example's list is $(cat "$work/long.size") bytes, too short to fill a pipe: $(head -c 200 "$work/long.out")"
[[ $long_status == 141 ]] || fail "txtwalk long.example | head -n 1: status $long_status, not 141 (SIGPIPE)"
[[ $short_status == 0 ]] || fail "txtwalk short.example | head -n 1: status $short_status in 5 runs, not 0"
for file in "$readme" "$errors_page"; do
  row=$(grep -F 'killed by SIGPIPE' "$file" | head -n 1)
  [[ $row == *'longer than the pipe holds (64 KiB on Linux'* && $row == *'the status is 0'* ]] ||
    fail "$(basename "$file"): its SIGPIPE row does not say that a short list ends with status 0: '$row'"
done

# --- "domain .": each candidate of doc/errors.md's example that ends in ".." must give
# "cannot marshal DNS message", and its name "such as" one with fewer dots the name's own answer.
printf 'nameserver 127.0.0.1\ndomain .\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
row=$(errors_row '`cannot marshal DNS message`')
candidates=$(grep -o '`[^`]*\.\.`' <<<"$row" | tr -d '`') || true
[[ -n $candidates ]] || fail "doc/errors.md's 'cannot marshal DNS message' row names no candidate ending in '..'"
for candidate in $candidates; do
  name=${candidate%..}
  run "$name"
  [[ $output == "Error: error looking up TXT records for $name: lookup $name on 127.0.0.1:53: cannot marshal DNS message" ]] ||
    fail "domain .: doc/errors.md makes '$candidate' the candidate that fails, but txtwalk $name printed '$output'"
done
fewer=$(grep -o 'such as `[^`]*`' <<<"$row" | head -n 1 | tr -d '`') || true
fewer=${fewer#such as }
if [[ -n $fewer ]]; then
  run "$fewer"
  [[ $output == *": no such host" ]] || fail "domain .: txtwalk $fewer printed '$output', not the name's own answer"
fi

# --- What options print: the README's example, each command as written, status 1.
example=$(doc_block "$readme" "option example") || fail "the README has no option example"
while IFS= read -r command; do
  want=$(awk -v command="$ $command" '$0 == command { getline; print; exit }' <<<"$example")
  status=0
  output=$(PATH="$(dirname "$txtwalk"):$PATH" bash -c "$command") || status=$?
  [[ $output == "$want" && $status == 1 ]] ||
    fail "the option example '$command': printed '$output' (status $status), the page shows '$want'"
done < <(sed -n 's/^\$ //p' <<<"$example")
[[ -n $example && $(flat "$readme") == *"Both end with status 1. For the version, ask the package manager (see [Which version is installed](doc/recipes.md#which-version-is-installed))"* ]] ||
  fail "the README's Usage section does not give the options' status or point to the version recipe"

# --- IPv6 turned off: the default server list's [::1]:53 gives this line; both pages list it.
server_stop "$server"
printf 'options timeout:1 attempts:1\n' >"$work/resolv.conf"
if sysctl -qw net.ipv6.conf.all.disable_ipv6=1 2>/dev/null; then
  run v6.example
  tail=${output#*: lookup v6.example on }
  [[ $output == *'dial udp [::1]:53: '* ]] || fail "IPv6 off: printed '$output'"
  cause=${output##*dial udp \[::1\]:53: }
  [[ -n $(errors_row "\`$cause\`") ]] || fail "IPv6 off: doc/errors.md has no row for '$cause'"
  grep -qF -- "lookup D on $tail" "$errors_page" || fail "IPv6 off: doc/errors.md does not show 'lookup D on $tail'"
  [[ $(flat "$man_page") == *"$cause"* ]] || fail "IPv6 off: the manual page does not name '$cause'"
else
  echo "pages: IPv6 could not be turned off in this namespace; its line is not checked" >&2
fi

if [[ $failures -ne 0 ]]; then
  echo "pages: $failures failure(s)" >&2
  exit 1
fi
echo "pages: EOF, .onion, closed descriptors, SIGPIPE, IPv6 off, 'domain .' and the option example are as the pages say"
