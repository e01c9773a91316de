#!/usr/bin/env bash
# Checks the pages against the code's own tables, as txtwalk_facts prints them: the lookup
# reasons, the transport texts and their words, the resolv.conf words, the error lines and the
# kind of each line. Each
# list a page gives must hold exactly the table's entries: one the page lacks fails, and so does
# one the code does not have. Sends no queries and runs no lookups.
# Usage: tests/docs/check_facts.sh FACTS README ERRORS_PAGE MANPAGE
# shellcheck disable=SC2016  # the backquotes in patterns are Markdown's code spans
set -euo pipefail

usage="usage: check_facts.sh FACTS README ERRORS_PAGE MANPAGE"
facts_tool=${1:?$usage}
readme=${2:?$usage}
errors_page=${3:?$usage}
page=${4:?$usage}

work=$(mktemp -d /tmp/txtwalk-facts.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL facts: $*" >&2; failures=$((failures + 1)); }

"$facts_tool" >"$work/facts"
# facts KIND: the table's entries of that kind, one per line, in the code's order.
facts() { awk -F '\t' -v kind="$1" '$1 == kind { print $2 }' "$work/facts"; }
for kind in reason transport operation protocol call cause directive option line library-line kind; do
  [[ -n $(facts "$kind") ]] || fail "the code's tables give no entry of kind '$kind'"
done

# same_set WHAT FILE...: the page's entries (the last file) are the table's (the first), as sets.
same_set() {
  local what=$1
  if ! diff <(sort -u "$2") <(sort -u "$3") >"$work/diff"; then
    fail "$what: the code's (<) and the page's (>) differ: $(tr '\n' ' ' <"$work/diff")"
  fi
}
# spans: the `code spans` of standard input, one per line.
spans() { grep -o '`[^`]*`' | tr -d '`'; }
# md_section FILE TITLE: the lines under the heading TITLE (any level), up to the next heading.
md_section() {
  awk -v title="$2" '/^#+ / { inside = ($0 ~ "^#+ " title "$"); next } inside' "$1"
}
# paragraph FILE START END: the text from the line holding START through the first that holds
# END after it, joined into one line.
paragraph() {
  awk -v start="$2" -v end="$3" '
    !inside && index($0, start) { inside = 1 }
    inside { printf "%s ", $0 }
    inside && index($0, end) { exit }' "$1"
}
# The manual page's roff as plain text, and one .SH or .SS section of it.
plain() { sed -e 's/\\-/-/g; s/\\%//g; s/\\&//g; s/\\(ha/^/g; s/\\e/\\/g; s/\\f[RIBP]//g'; }
man_section() {
  awk -v name="$1" '
    /^\.S[HS] / { inside = ($0 ~ "^\\.S[HS] \"?" name "\"?$"); next }
    inside' "$page" | plain
}

# --- Lookup reasons: every list of them on each page.
facts reason >"$work/reasons"
paragraph "$readme" "The lookup's REASON is one of" "or a transport text" |
  sed 's/or a transport text.*//; :a; s/([^()]*)//; ta' | spans >"$work/readme_reasons"
same_set "README, the list of reasons" "$work/reasons" "$work/readme_reasons"
md_section "$errors_page" REASON | grep '^| `' | sed 's/^| \(`[^`]*`\).*/\1/' | spans \
  >"$work/errors_reasons"
same_set "$(basename "$errors_page"), the table under REASON" "$work/reasons" "$work/errors_reasons"
# The page's tags, and the reasons it names in the forms "lookup domain: REASON" (nothing sent).
man_section "Lookup failures" | awk '
  previous == ".TP" && sub(/^\.B /, "") { gsub(/"/, ""); print }
  sub(/^\.BI "lookup " domain ": /, "") { sub(/"$/, ""); print }
  { previous = $0 }' >"$work/man_reasons"
same_set "manual page, the reasons of Lookup failures" "$work/reasons" "$work/man_reasons"

# --- Transport texts: the shapes, and the words they are made of.
facts transport >"$work/shapes"
md_section "$errors_page" "Transport texts" | awk '/^```/ { n++; next } n == 1' >"$work/errors_shapes"
cmp -s "$work/shapes" "$work/errors_shapes" ||
  fail "$(basename "$errors_page"), the transport texts: the code's (<) and the page's (>) differ: $(diff "$work/shapes" "$work/errors_shapes" | tr '\n' ' ')"
md_section "$errors_page" "Transport texts" | tr '\n' ' ' >"$work/errors_transport"
grep -o 'PROTO is [^;]*;' "$work/errors_transport" | spans >"$work/errors_protocols"
same_set "$(basename "$errors_page"), the PROTO of transport texts" <(facts protocol) "$work/errors_protocols"
grep -o 'the failed system call ([^)]*)' "$work/errors_transport" | spans >"$work/errors_calls"
same_set "$(basename "$errors_page"), the system calls of transport texts" <(facts call) "$work/errors_calls"
grep '^| `' <<<"$(md_section "$errors_page" "Transport texts")" | sed -n '1s/^| `\([^`]*\)`.*/\1/p' \
  >"$work/errors_cause"
same_set "$(basename "$errors_page"), the first CAUSE" <(facts cause) "$work/errors_cause"
# The manual page's sentence "operation is dial, read or write, protocol is udp or tcp".
man_section "Lookup failures" | tr '\n' ' ' >"$work/man_lookup"
for kind in operation protocol; do
  grep -o "^.*\.I $kind is [^.]*\.I" "$work/man_lookup" | sed "s/.*\.I $kind is //; s/ *\.I$//" |
    tr -s ', ' '\n' | grep -vx -e '' -e or -e and >"$work/man_$kind" || true
  same_set "manual page, the ${kind}s of a transport text" <(facts "$kind") "$work/man_$kind"
done
# The manual page's one shape for all, "operation protocol [local->]remote: cause", read with
# and without its optional part, is the code's shapes with their words named as the page names
# them.
man_section "Lookup failures" | sed -n 's/^\.I "\(operation protocol .*\)"$/\1/p' | head -n 1 |
  sed 's/\[\([^]]*\)\]/\1/' >"$work/man_shapes"
man_section "Lookup failures" | sed -n 's/^\.I "\(operation protocol .*\)"$/\1/p' | head -n 1 |
  sed 's/\[[^]]*\]//' >>"$work/man_shapes"
facts transport | sed -E "s/^($(facts operation | paste -sd '|')) /operation /;
  s/PROTO/protocol/; s/LOCAL/local/; s/SERVER/remote/; s/CAUSE/cause/" >"$work/shapes_named"
same_set "manual page, the shape of a transport text" "$work/shapes_named" "$work/man_shapes"
grep -qF ".B $(facts cause)" <(man_section "Lookup failures") ||
  fail "manual page: Lookup failures lacks the cause '$(facts cause)'"
# The README's examples of transport texts each have a shape of the code's.
facts transport | sed -E 's/[][\\.^$*+?(){}|\/]/\\&/g' |
  sed -E "s/PROTO/($(facts protocol | paste -sd '|'))/; s/LOCAL|SERVER/[^ ]+/g; s/CAUSE/.+/; s/^/^/; s/$/$/" \
    >"$work/shape_patterns"
paragraph "$readme" "or a transport text" "lists every line" | sed 's/.*or a transport text//' | spans \
  >"$work/readme_transports"
[[ -s $work/readme_transports ]] || fail "README: no examples of transport texts found"
while IFS= read -r text; do
  grep -qE -f "$work/shape_patterns" <<<"$text" || fail "README: the transport text '$text' has no shape in the code"
done <"$work/readme_transports"

# --- resolv.conf: the words the resolver acts on, where a page lists them.
{ facts directive; facts option; } >"$work/words"
paragraph "$readme" '`/etc/resolv.conf` (' ')' | sed 's/^.*`\/etc\/resolv.conf` (//; s/).*//' | spans \
  >"$work/readme_words"
same_set "README, the resolv.conf words" "$work/words" "$work/readme_words"
man_section DESCRIPTION | awk '
  /^It reads/ { inside = 1; next }
  inside && /^It sends/ { exit }
  inside && /^\.B[IR]? / { sub(/^\.B[IR]? /, ""); sub(/ .*/, ""); gsub(/"/, ""); print }' |
  grep -vx '' >"$work/man_words"
same_set "manual page, the resolv.conf words of DESCRIPTION" "$work/words" "$work/man_words"

# --- Error lines: each line a page gives is an instance of exactly one of the code's (D, S and
# REASON stand for any domain, server and reason), and each of the code's has one on every page.
# tests/docs/check_man_page.sh has the program print "Error: out of memory".
facts line | sed 's/^/Error: /' >"$work/lines"
# pattern: a line of the code's as an extended regular expression.
pattern() {
  sed -E 's/[][\\.^$*+?(){}|\/]/\\&/g; s/\<[DS]\>/[^ ]+/g; s/\<REASON\>/.+/g; s/^/^/; s/$/$/'
}
pattern <"$work/lines" >"$work/line_patterns"
# matches LINE PATTERNS: how many of the extended regular expressions in file PATTERNS match LINE.
matches() {
  local count=0 regex
  while IFS= read -r regex; do
    grep -qE -- "$regex" <<<"$1" && count=$((count + 1))
  done <"$2"
  echo "$count"
}
# check_lines WHAT FILE: the page's lines in FILE against the code's.
check_lines() {
  local what=$1 line template count
  [[ -s $2 ]] || { fail "$what: no error lines found"; return; }
  while IFS= read -r line; do
    count=$(matches "$line" "$work/line_patterns")
    [[ $count -eq 1 ]] || fail "$what: '$line' is an instance of $count of the code's lines, not 1"
  done <"$2"
  while IFS= read -r template; do
    grep -qE -- "$(pattern <<<"$template")" "$2" || fail "$what lacks the line '$template'"
  done <"$work/lines"
}
md_section "$readme" "Error lines" | grep '^| `Error:' | sed 's/^| `\([^`]*\)`.*/\1/' >"$work/readme_lines"
check_lines "README, Error lines" "$work/readme_lines"
# The table's examples, with real names in: each is a line of the code's (D may be empty).
md_section "$readme" "Error lines" | grep '^| `Error:' | sed 's/^| `[^`]*`[^|]*| `\([^`]*\)`.*/\1/' \
  >"$work/readme_examples"
sed 's/\[\^ \]+/[^ ]*/g' "$work/line_patterns" >"$work/example_patterns"
while IFS= read -r example; do
  count=$(matches "$example" "$work/example_patterns")
  [[ $count -eq 1 ]] || fail "README, Error lines: the example '$example' is an instance of $count of the code's lines, not 1"
done <"$work/readme_examples"
{
  md_section "$errors_page" "Errors of the expansion"
  md_section "$errors_page" "Errors of a DNS lookup"
} | awk '/^```/ { inside = !inside; next } inside && /^Error: /' >"$work/errors_lines"
check_lines "$(basename "$errors_page"), the lines of the expansion and of a lookup" "$work/errors_lines"
# The manual page's templates: quoted words literal, bare words placeholders. Each of the code's
# lines, with a domain, a server and a reason put in, matches exactly one, and each template
# matches one of them.
man_section "Error lines" | awk -f "$(dirname "${BASH_SOURCE[0]}")/man_templates.awk" \
  >"$work/man_templates"
sed -E 's/\<D\>/d.example/g; s/\<S\>/192.0.2.1:53/g; s/\<REASON\>/no such host/g' "$work/lines" \
  >"$work/instances"
[[ -s $work/man_templates ]] || fail "manual page: no error-line templates found"
while IFS= read -r line; do
  count=$(matches "$line" "$work/man_templates")
  [[ $count -eq 1 ]] || fail "manual page, Error lines: '$line' matches $count templates, not 1"
done <"$work/instances"
while IFS= read -r template; do
  grep -qE -- "$template" "$work/instances" || fail "manual page, Error lines: the template $template is none of the code's lines"
done <"$work/man_templates"

# --- Kinds: the kind of each row of the errors page's tables is the library's for its line
# (failureKind, as txtwalk_facts prints it for each template), its retry answer agrees ("yes"
# for try-later, "no" for no-policy and permanent), and every template the library tells has a
# row. A transport text's CAUSE is told by its error's text; one without an entry of its own
# takes that of ERROR.
awk -F '\t' '$1 == "kind" { print $2 "\t" $3 }' "$work/facts" >"$work/kinds"
: >"$work/kinds_used"
# kind_of TEMPLATE: the library's kind name for TEMPLATE, or nothing.
kind_of() { awk -F '\t' -v t="$1" '$1 == t { print $2 }' "$work/kinds"; }
# table_cells TITLE: the rows of the table under the heading TITLE: first cell, tab, the kind
# (the cell before the last), tab, the retry answer (the last cell).
table_cells() {
  md_section "$errors_page" "$1" | awk -F ' [|] ' '
    /^\|/ { rows++; if (rows > 2) { first = substr($1, 3); last = $NF; sub(/ \|$/, "", last)
             print first "\t" $(NF - 1) "\t" last } }'
}
# check_kind WHERE TEMPLATE KIND ANSWER: the library's kind for TEMPLATE is KIND, and ANSWER
# agrees with it.
check_kind() {
  local where=$1 template=$2 kind=$3 answer=$4 library
  library=$(kind_of "$template")
  echo "$template" >>"$work/kinds_used"
  if [[ -z $library ]]; then
    fail "$where: '$template' is none of the library's lines with a kind"
  elif [[ $library != "$kind" ]]; then
    fail "$where: '$template' is of kind '$library' in the library, '$kind' on the page"
  fi
  case $kind:$answer in
  try-later:yes* | no-policy:no* | permanent:no*) ;;
  unknown:*) [[ $answer != yes* && $answer != no* ]] ||
    fail "$where: '$template' is of kind unknown, but its retry answer is '$answer'" ;;
  *) fail "$where: '$template' is of kind '$kind', but its retry answer is '$answer'" ;;
  esac
}
errors_name=$(basename "$errors_page")
lookup_prefix='error looking up TXT records for D: lookup D'
for title in "Every line at a glance" "Lines of the library alone"; do
  table_cells "$title" >"$work/rows"
  [[ -s $work/rows ]] || fail "$errors_name: no table under '$title'"
  while IFS=$'\t' read -r first kind answer; do
    [[ $kind == 'by REASON' ]] && continue
    while IFS= read -r template; do
      template=${template#Error: }
      template=${template/#... /SPF expansion exceeds }
      check_kind "$errors_name, $title" "$template" "$kind" "$answer"
    done < <(spans <<<"$first")
  done <"$work/rows"
done
table_cells REASON >"$work/rows"
while IFS=$'\t' read -r first kind answer; do
  [[ $kind == 'by CAUSE' ]] && continue
  on=' on S'
  [[ $first == *'(no server named)'* ]] && on=
  while IFS= read -r reason; do
    check_kind "$errors_name, REASON" "$lookup_prefix$on: $reason" "$kind" "$answer"
  done < <(spans <<<"$first")
done <"$work/rows"
table_cells "Transport texts" >"$work/rows"
while IFS=$'\t' read -r first kind answer; do
  while IFS= read -r cause; do
    if [[ $cause == "$(facts cause)" ]]; then
      for shape in 'dial udp S' 'read udp LOCAL->S' 'write udp LOCAL->S'; do
        check_kind "$errors_name, Transport texts" "$lookup_prefix on S: $shape: $cause" "$kind" "$answer"
      done
      continue
    fi
    template="$lookup_prefix on S: dial udp S: CALL: ${cause#*: }"
    [[ -n $(kind_of "$template") ]] || template="$lookup_prefix on S: dial udp S: CALL: ERROR"
    check_kind "$errors_name, Transport texts" "$template" "$kind" "$answer"
  done < <(spans <<<"$first")
done <"$work/rows"
while IFS=$'\t' read -r template kind; do
  grep -qxF -- "$template" "$work/kinds_used" ||
    fail "$errors_name: no row gives the kind of '$template' ($kind)"
done <"$work/kinds"

if [[ $failures -ne 0 ]]; then
  echo "facts: $failures failure(s)" >&2
  exit 1
fi
echo "facts: the pages list the code's $(wc -l <"$work/reasons") reasons, $(wc -l <"$work/shapes") transport texts, $(wc -l <"$work/words") resolv.conf words and $(wc -l <"$work/lines") error lines, and the errors page the kinds of its $(wc -l <"$work/kinds") templates"
