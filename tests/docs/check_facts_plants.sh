#!/usr/bin/env bash
# Plants a mismatch between the errors page's kinds and the library's, on either side, and checks
# that tests/docs/check_facts.sh fails on each with its message: a kind changed on the page, a
# retry answer that contradicts its kind, a row taken out, and a kind changed in what the
# library's table gives (a stand-in for txtwalk_facts).
# Usage: tests/docs/check_facts_plants.sh FACTS README ERRORS_PAGE MANPAGE
# shellcheck disable=SC2016  # the backquotes in patterns are Markdown's code spans
set -euo pipefail

usage="usage: check_facts_plants.sh FACTS README ERRORS_PAGE MANPAGE"
facts_tool=${1:?$usage}
readme=${2:?$usage}
errors_page=${3:?$usage}
page=${4:?$usage}
check=$(dirname "${BASH_SOURCE[0]}")/check_facts.sh

work=$(mktemp -d /tmp/txtwalk-plants.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL facts plants: $*" >&2; failures=$((failures + 1)); }

# planted NAME TOOL PAGE MESSAGE: check_facts.sh over TOOL and PAGE fails, saying MESSAGE.
planted() {
  local name=$1 tool=$2 errors=$3 message=$4
  if cmp -s "$errors" "$errors_page" && [[ $tool == "$facts_tool" ]]; then
    fail "$name: nothing was planted"
    return
  fi
  if "$check" "$tool" "$readme" "$errors" "$page" 2>"$work/err" >/dev/null; then
    fail "$name: the check passed"
  elif ! grep -qF -- "$message" "$work/err"; then
    fail "$name: the check failed without '$message': $(tr '\n' ' ' <"$work/err")"
  fi
}

sed 's/^\(| `lame referral` .*\)| permanent | no:/\1| try-later | no:/' "$errors_page" >"$work/kind.md"
planted "a kind on the page" "$facts_tool" "$work/kind.md" \
  "lame referral' is of kind 'permanent' in the library, 'try-later' on the page"
sed 's/^\(| `server misbehaving` .*\)| try-later | yes |$/\1| try-later | no |/' "$errors_page" \
  >"$work/answer.md"
planted "a retry answer" "$facts_tool" "$work/answer.md" \
  "server misbehaving' is of kind 'try-later', but its retry answer is 'no'"
sed '/^| `connect: invalid argument`/d' "$errors_page" >"$work/row.md"
planted "a row taken out" "$facts_tool" "$work/row.md" \
  "no row gives the kind of 'error looking up TXT records for D: lookup D on S: dial udp S: CALL: invalid argument'"
cat >"$work/facts" <<TOOL
#!/usr/bin/env bash
"$facts_tool" | sed 's/^\\(kind\\tSPF resolver has no TXT lookup\\t\\)permanent$/\\1try-later/'
TOOL
chmod +x "$work/facts"
planted "a kind in the library" "$work/facts" "$errors_page" \
  "'SPF resolver has no TXT lookup' is of kind 'try-later' in the library, 'permanent' on the page"

((failures == 0)) || exit 1
echo "facts plants: each planted mismatch of the kinds fails the check"
