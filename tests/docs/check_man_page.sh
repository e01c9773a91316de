#!/usr/bin/env bash
# Checks that the manual page renders without warnings and says what the program does: its
# error-line templates and lookup reasons are the program's own strings, and its usage line,
# exit statuses and socket error lines are what the program prints.
# Usage: scripts/in_netns.sh tests/docs/check_man_page.sh MANPAGE TXTWALK SOURCE_DIR
set -euo pipefail

page=${1:?usage: check_man_page.sh MANPAGE TXTWALK SOURCE_DIR}
txtwalk=${2:?usage: check_man_page.sh MANPAGE TXTWALK SOURCE_DIR}
source_dir=${3:?usage: check_man_page.sh MANPAGE TXTWALK SOURCE_DIR}

for tool in groff:groff-base man:man-db; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "man page: '${tool%%:*}' is not installed (apt-get install ${tool#*:})" >&2; exit 1; }
done
# The program sends DNS queries below: only inside a namespace of our own.
source "$source_dir/scripts/servers.sh"
require_private_namespace "man page"
hostname docs

work=$(mktemp -d /tmp/txtwalk-docs.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }

# Rendering: both formatters must stay silent.
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns: $warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man warns: $warnings"

# section NAME: the roff source of one .SS subsection, without the escapes \- and \%.
section() {
  awk -v name="$1" '
    /^\.S[HS] / { inside = ($0 ~ "^\\.S[HS] \"?" name "\"?$"); next }
    inside { gsub(/\\-/, "-"); gsub(/\\%/, ""); print }
  ' "$page"
}
sources() { find "$source_dir/spf" "$source_dir/cmd" -name '*.cpp' -o -name '*.h' | sort; }

# Every error-line template opens with a literal that the program composes its message from.
section "Error lines" | sed -n 's/^\.BI "Error: \([^"]*\)".*/\1/p' >"$work/templates"
[[ $(wc -l <"$work/templates") -ge 4 ]] || fail "too few error-line templates found in the page"
while IFS= read -r template; do
  # A template that names a limit's number: the program builds it from the constant, so the
  # words before the number are its string.
  sources | xargs grep -qF "\"$template\"" ||
    sources | xargs grep -qF "\"$template" ||
    sources | xargs grep -qF "\"${template%%[0-9]*}\"" || fail "template '$template' is not a string of the program"
done <"$work/templates"

# Every reason given as a tag of the lookup failures is a string of the program.
section "Lookup failures" | awk 'previous == ".TP" && sub(/^\.B /, "") { gsub(/"/, ""); print } { previous = $0 }' \
  >"$work/reasons"
[[ $(wc -l <"$work/reasons") -ge 9 ]] || fail "too few lookup reasons found in the page"
while IFS= read -r reason; do
  sources | xargs grep -qF "\"$reason\"" || fail "reason '$reason' is not a string of the program"
done <"$work/reasons"

# run OPTIONS ARG...: runs the program with a resolv.conf naming 127.0.0.1, where nobody listens.
private_resolv_conf "man page" "$work/resolv.conf"
run() {
  printf 'nameserver 127.0.0.1\noptions %s\n' "$1" >"$work/resolv.conf"
  shift
  status=0
  output=$(timeout 20 "$txtwalk" "$@") || status=$?
}
documented_status() { section "EXIT STATUS" | awk 'previous == ".TP" && sub(/^\.B /, "") { print } { previous = $0 }'; }
observed=()

# The usage line, as the page prints it.
usage=$(section OUTPUT | sed -n 's/^\.B \(Usage: .*\)$/\1/p')
run timeout:1
[[ $output == "$usage" && -n $usage ]] || fail "usage: page says '$usage', program prints '$output'"
observed+=("$status")

# A name that fails the name check: the page's "lookup DOMAIN: no such host".
run timeout:1 192.0.2.1
[[ $output == "Error: error looking up TXT records for 192.0.2.1: lookup 192.0.2.1: no such host" ]] ||
  fail "name check: $output"
section "Lookup failures" | grep -qF '.BI "lookup " domain ": no such host"' || fail "page lacks the name-check form"
observed+=("$status")

# Nothing listens: the line ends as in the page's examples, the local port aside.
section "Lookup failures" | awk '/^\.EX/ { inside = 1; next } /^\.EE/ { inside = 0 } inside' |
  sed -E 's/:[0-9]+->/:PORT->/' >"$work/examples"
for options in "timeout:1 attempts:1" "timeout:1 attempts:1 use-vc"; do
  run "$options" example.org
  prefix="Error: error looking up TXT records for example.org: lookup example.org on 127.0.0.1:53: "
  tail=$(sed -E 's/:[0-9]+->/:PORT->/' <<<"${output#"$prefix"}")
  if [[ $output != "$prefix"* ]] || ! grep -qxF "$tail" "$work/examples"; then
    fail "nothing listening ($options): the page has no example for: $output"
  fi
  observed+=("$status")
done

# The documented statuses are exactly the ones seen.
diff <(documented_status | sort -u) <(printf '%s\n' "${observed[@]}" | sort -u) >/dev/null ||
  fail "exit statuses: page says $(documented_status | tr '\n' ' '), program gave ${observed[*]}"

# A reader that went away ends the program by SIGPIPE, even when it starts with SIGPIPE ignored.
set +o pipefail
(trap '' PIPE; sleep 0.2; exec "$txtwalk") | true
status=${PIPESTATUS[0]}
set -o pipefail
[[ $status == 141 ]] || fail "closed pipe: exit status $status, expected 141 (SIGPIPE)"
section "EXIT STATUS" | grep -q 'SIGPIPE' || fail "the page does not mention SIGPIPE"

if [[ $failures -ne 0 ]]; then
  echo "man page: $failures failure(s)" >&2
  exit 1
fi
echo "man page: all checks passed"
