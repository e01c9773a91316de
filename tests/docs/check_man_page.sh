#!/usr/bin/env bash
# Checks the manual page against what the program prints, inside a private namespace where the
# test name server answers: the page renders without warnings; the line the program gives when
# memory runs out has a template in the page (tests/docs/check_facts.sh holds the page's lines and
# reasons against the code's tables); its usage line, exit statuses, name-check line and socket
# error lines are what the program prints; the commands of
# EXAMPLES print what the page shows, against the demo zone; each block after a "recipe:"
# comment is doc/recipes.md's block of that name, which tests/docs/check_recipes.sh runs; and the
# rows of what the list follows are doc/guide.md's.
# Usage: scripts/lib/in_netns.sh tests/docs/check_man_page.sh MANPAGE RECIPES GUIDE TXTWALK TEST_NAME_SERVER SOURCE_DIR
set -euo pipefail

usage="usage: check_man_page.sh MANPAGE RECIPES GUIDE TXTWALK TEST_NAME_SERVER SOURCE_DIR"
page=$(realpath "${1:?$usage}")
recipes_page=$(realpath "${2:?$usage}")
guide=$(realpath "${3:?$usage}")
txtwalk=$(realpath "${4:?$usage}")
name_server=$(realpath "${5:?$usage}")
source_dir=${6:?$usage}

for tool in groff:groff-base man:man-db; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "man page: '${tool%%:*}' is not installed (apt-get install ${tool#*:})" >&2; exit 1; }
done
# The program sends DNS queries below: only inside a namespace of our own.
source "$source_dir/scripts/lib/servers.sh"
source "$source_dir/tests/docs/doc_checks.sh"
require_private_namespace "man page"
hostname docs

work=$(mktemp -d /tmp/txtwalk-docs.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }

# Rendering: both formatters must stay silent.
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns: $warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man warns: $warnings"

# plain: roff text with the escapes this page uses turned back into the bytes they stand for.
plain() { sed -e 's/\\-/-/g; s/\\%//g; s/\\&//g; s/\\(ha/^/g; s/\\e/\\/g'; }
# section NAME: the roff source of one .SH or .SS section, in plain text.
section() {
  awk -v name="$1" '
    /^\.S[HS] / { inside = ($0 ~ "^\\.S[HS] \"?" name "\"?$"); next }
    inside' "$page" | plain
}

# run OPTIONS ARG...: the program under a resolv.conf naming 127.0.0.1 with these options;
# sets $output and $status, and remembers the status.
private_resolv_conf "man page" "$work/resolv.conf"
observed=()
run() {
  printf 'nameserver 127.0.0.1\noptions %s\n' "$1" >"$work/resolv.conf"
  shift
  status=0
  output=$(timeout 60 "$txtwalk" "$@") || status=$?
  observed+=("$status")
}

# --- Out of memory: the command's own error line, which no table of the library's holds, has a
# template in the page. The templates: the .BI and .B lines of "Error lines" that begin with
# "Error:", as regular expressions: quoted words are literal, bare words are placeholders.
section "Error lines" | awk -f "$source_dir/tests/docs/man_templates.awk" >"$work/templates"
[[ -s $work/templates ]] || fail "no error-line templates found in the page"
# Where the address space can be limited: not under the sanitizers. d0 to d9 each include the
# next, and d10 holds 2500 terms (over TCP): d10 is expanded 512 times from d0, which does not fit
# in 48 MiB.
if grep -q __asan_init "$txtwalk"; then
  echo "man page: 'Error: out of memory' not produced: the sanitizers reserve more than the limit" >&2
else
  {
    for ((i = 0; i < 10; i++)); do txt_rules "d$i.example" "v=spf1 include:d$((i + 1)).example"; done
    echo 'name d10.example udp'
    echo '  flags aa tc'
    echo 'name d10.example tcp'
    printf '  txt "v=spf1"'
    for ((i = 0; i < 2500; i++)); do
      ((i % 10 == 0)) && printf ' "'
      printf ' ip4:198.51.%d.%d/32' $((100 + i / 256)) $((i % 256))
      ((i % 10 == 9 || i == 2499)) && printf '"'
    done
    echo
  } >"$work/memory.scenario"
  serve memory "$(cat "$work/memory.scenario")" 127.0.0.1
  printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
  status=0
  output=$(ulimit -v $((48 << 10)) && exec "$txtwalk" d0.example) || status=$?
  observed+=("$status")
  [[ $output == Error:* && $(grep -c -E -f "$work/templates" <<<"$output") -eq 1 ]] ||
    fail "out of memory: the page has no template for the line '$output'"
fi

serve nothing "name *
  silent" 127.0.0.2
server_stop "$serving"
serving=

# The usage line, as the page prints it.
usage=$(section OUTPUT | sed -n 's/^\.B \(Usage: .*\)$/\1/p')
run timeout:1
[[ $output == "$usage" && -n $usage ]] || fail "usage: page says '$usage', program prints '$output'"
# The same line into a full disk: its status is one of the page's too.
status=0
"$txtwalk" >/dev/full 2>/dev/null || status=$?
observed+=("$status")

# A name that fails the name check: the page's "lookup DOMAIN: no such host".
run timeout:1 192.0.2.1
[[ $output == "Error: error looking up TXT records for 192.0.2.1: lookup 192.0.2.1: no such host" ]] ||
  fail "name check: $output"
section "Lookup failures" | grep -qF '.BI "lookup " domain ": no such host"' || fail "page lacks the name-check form"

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
done

# Output that cannot be written: its own status, and still nothing on standard error.
status=0
errors=$(timeout 20 "$txtwalk" 2>&1 >/dev/full) || status=$?
[[ -z $errors ]] || fail "/dev/full: the program wrote to standard error: $errors"
observed+=("$status")

# The documented statuses are exactly the ones seen.
documented_status() { section "EXIT STATUS" | awk 'previous == ".TP" && sub(/^\.B /, "") { print } { previous = $0 }'; }
diff <(documented_status | sort -u) <(printf '%s\n' "${observed[@]}" | sort -u) >/dev/null ||
  fail "exit statuses: page says $(documented_status | tr '\n' ' '), program gave $(printf '%s\n' "${observed[@]}" | sort -u | tr '\n' ' ')"

# A reader that went away ends the program by SIGPIPE, even when it starts with SIGPIPE ignored.
set +o pipefail
(trap '' PIPE; sleep 0.2; exec "$txtwalk") | true
status=${PIPESTATUS[0]}
set -o pipefail
[[ $status == 141 ]] || fail "closed pipe: exit status $status, expected 141 (SIGPIPE)"
section "EXIT STATUS" | grep -q 'SIGPIPE' || fail "the page does not mention SIGPIPE"

# --- EXAMPLES: each block of "$ " commands, run in one shell against the demo zone, prints
# what the block shows after them (compared word by word: the page folds a long line).
serve demo "$(cat "$source_dir/demo/demo.scenario")" 127.0.0.1
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
section EXAMPLES | awk -v dir="$work" '
  /^\.EX/ { inside = 1; n++; next }
  /^\.EE/ { inside = 0; next }
  inside && sub(/^\$ /, "") { print > (dir "/example" n ".sh"); next }
  inside { print > (dir "/example" n ".want") }'
words() { tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//'; }
examples=0
for script in "$work"/example*.sh; do
  [[ -e $script ]] || continue
  examples=$((examples + 1))
  want=${script%.sh}.want
  got=$(cd "$work" && PATH="$(dirname "$txtwalk"):$PATH" bash "$script" 2>&1) || true
  [[ $(words <<<"$got") == "$(words <"$want" 2>/dev/null)" ]] ||
    fail "example $(tr '\n' ';' <"$script"): printed '$got', the page shows '$(cat "$want" 2>/dev/null)'"
done
[[ $examples -ge 3 ]] || fail "only $examples examples with commands found under EXAMPLES"

# --- Recipes: each .EX block after a 'recipe: MARKER' comment is doc/recipes.md's block MARKER.
recipes=0
while IFS= read -r marker; do
  recipes=$((recipes + 1))
  marker=".\\\" recipe: $marker" awk '
    $0 == ENVIRON["marker"] { marked = 1; next }
    marked && /^\.EX/ { inside = 1; next }
    inside && /^\.EE/ { exit }
    inside' "$page" | plain >"$work/page_recipe"
  doc_block "$recipes_page" "$marker" >"$work/recipes_recipe"
  cmp -s "$work/page_recipe" "$work/recipes_recipe" ||
    fail "recipe '$marker' differs from $(basename "$recipes_page")'s: $(diff "$work/recipes_recipe" "$work/page_recipe" | head -n 5)"
done < <(sed -n 's/^\.\\" recipe: //p' "$page")
[[ $recipes -ge 5 ]] || fail "only $recipes recipes marked in the page"

# --- What the list follows: every record and every printed line of doc/guide.md's table is in
# the page's section of that name.
section "What the list does and does not follow" >"$work/follow"
awk -v marker='<!-- follow examples' '
  index($0, marker) == 1 { marked = 1; next }
  marked && /^\|/ { rows++; if (rows > 2) { sub(/^\| [^|]* \| /, ""); print } ; next }
  marked && rows > 0 { exit }' "$guide" |
  grep -o '`[^`]*`' | tr -d '`' >"$work/follow_spans"
[[ $(wc -l <"$work/follow_spans") -ge 10 ]] || fail "too few records and lines in $(basename "$guide")'s follow table"
while IFS= read -r span; do
  grep -qF -- "$span" "$work/follow" || fail "the page's follow section lacks: $span"
done <"$work/follow_spans"

if [[ $failures -ne 0 ]]; then
  echo "man page: $failures failure(s)" >&2
  exit 1
fi
echo "man page: all checks passed ($examples examples, $recipes recipes)"
