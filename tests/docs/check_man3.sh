#!/usr/bin/env bash
# Checks the C interface's manual pages (doc/man3/) against its header: each page renders without
# a warning from groff or man; every function the header declares has a page, of its own or a
# one-line ".so man3/PAGE.3" link to a page that names it under NAME and declares it under
# SYNOPSIS as the header does; every page is a declared function's, or the overview
# txtwalk_spf.3; every txtwalk_spf_ name a page mentions is declared; and the overview's example
# is examples/c/main.c's program.
# Usage: tests/docs/check_man3.sh HEADER MAN3_DIR EXAMPLE
set -euo pipefail

usage="usage: check_man3.sh HEADER MAN3_DIR EXAMPLE"
header=$(realpath "${1:?$usage}")
pages=$(realpath "${2:?$usage}")
example=$(realpath "${3:?$usage}")
for tool in groff:groff-base man:man-db; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "man3: '${tool%%:*}' is not installed (apt-get install ${tool#*:})" >&2; exit 1; }
done
failures=0
fail() { echo "FAIL man3: $*" >&2; failures=$((failures + 1)); }

# The header's declarations, each on one line with single blanks: "TYPE NAME(PARAMETERS)".
declarations=$(perl -0pe 's|/\*.*?\*/||gs; s/\s+/ /g; s/;/;\n/g' "$header" |
  sed -n 's/^.*TXTWALK_SPF_C_API \(.*\);$/\1/p' | sed -e 's/( /(/g; s/ )/)/g; s/\* /*/g')
functions=$(sed -n 's/.*[ *]\(txtwalk_spf_[a-z_]*\)(.*/\1/p' <<<"$declarations" | LC_ALL=C sort)
[[ -n $functions ]] || fail "no functions found in $header"
declared_words=$(grep -o 'txtwalk_spf_[a-z_]*' "$header" | LC_ALL=C sort -u)

# synopsis PAGE: the declarations of the page's SYNOPSIS, one a line with single blanks, as the
# .BI and .B lines print them (a .BI line's words joined as they alternate, without blanks).
synopsis() {
  awk '/^\.SH SYNOPSIS/ { inside = 1; next } /^\.SH / { inside = 0 }
       inside && /^\.BI? / && !/#include/ {
         bi = ($1 == ".BI"); line = substr($0, length($1) + 2); out = ""
         while (length(line) > 0) {
           sub(/^ +/, "", line)
           if (line == "") break
           if (substr(line, 1, 1) == "\"") {
             rest = substr(line, 2); at = index(rest, "\"")
             word = substr(rest, 1, at - 1); line = substr(rest, at + 1)
           } else {
             at = index(line, " "); if (at == 0) at = length(line) + 1
             word = substr(line, 1, at - 1); line = substr(line, at)
           }
           out = out (bi || out == "" ? "" : " ") word
         }
         printf "%s ", out
       }' "$1" | sed -e 's/;/;\n/g' | tr -s ' ' | sed -E 's/^ //; s/\( /(/g; s/ \)/)/g; s/;$//'
}

for page in "$pages"/*.3; do
  name=$(basename "$page" .3)
  if [[ $name != txtwalk_spf ]] && ! grep -qx "$name" <<<"$functions"; then
    fail "$name.3: no function of that name in the header"
  fi
  first=$(head -n 1 "$page")
  if [[ $first == .so\ * ]]; then
    target=${first#.so }
    [[ $(wc -l <"$page") -eq 1 && $target == man3/*.3 && -f $pages/${target#man3/} ]] ||
      { fail "$name.3: a link must be the one line '.so man3/PAGE.3' to a page here"; continue; }
    page=$pages/${target#man3/}
  else
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "$name.3: groff warns: $warnings"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$name.3: man warns: $warnings"
    while IFS= read -r word; do
      grep -qx "$word" <<<"$declared_words" || fail "$name.3 names $word, which the header does not declare"
    done < <(grep -o 'txtwalk_spf_[a-z_]*' "$page" | LC_ALL=C sort -u)
  fi
  [[ $name == txtwalk_spf ]] && continue
  awk '/^\.SH NAME/ { getline; print; exit }' "$page" | grep -qE "(^|, )$name(,| )" ||
    fail "$name.3: $(basename "$page") does not name $name under NAME"
  declaration=$(grep -E "[ *]$name\(" <<<"$declarations")
  synopsis "$page" | grep -qxF "$declaration" ||
    fail "$name.3: the SYNOPSIS of $(basename "$page") does not declare '$declaration'"
done
while IFS= read -r function; do
  [[ -f $pages/$function.3 ]] || fail "$function has no page ($pages/$function.3)"
done <<<"$functions"

# The overview's example is the example program from its first #include on.
if ! diff <(sed -n '/^#include/,$p' "$example") \
  <(awk '/^\.SH EXAMPLE/ { inside = 1 } inside && /^\.EX/ { code = 1; next }
         code && /^\.EE/ { exit } code' "$pages/txtwalk_spf.3" | sed -e 's/\\e/\\/g') >&2; then
  fail "the example of txtwalk_spf.3 is not $example's program"
fi

[[ $failures -eq 0 ]] || { echo "man3: $failures failure(s)" >&2; exit 1; }
echo "man3: $(wc -l <<<"$functions") functions, each with its page; $(ls "$pages" | wc -l) pages, each rendering cleanly"
