#!/usr/bin/env bash
# Every place in the tree where a test may be skipped or kept from running must be named, with its
# reason, in tests/skipped_cases.txt, and every entry there must still name such a place: a
# "DISABLED_" test, GTEST_SKIP, skip_test, a script's own skip "..." or --skip, status 77, ctest's
# SKIP_REGULAR_EXPRESSION or DISABLED property, pytest's and unittest's skips. Comment lines do
# not count. An entry is "FILE | TEXT | REASON": TEXT must occur on the place's line.
# Usage: tests/unit/check_skips.sh SOURCE_DIR
set -euo pipefail
root=$(cd "${1:?usage: check_skips.sh SOURCE_DIR}" && pwd)
source "$root/scripts/lib/source_tree.sh"
list=tests/skipped_cases.txt
places='DISABLED_|DISABLED +(ON|TRUE|1)|GTEST_SKIP|skip_test |(^|[^_[:alnum:]])skip "|--skip|exit 77|SKIP_REGULAR_EXPRESSION|pytest\.skip|mark\.skip|unittest\.skip|SkipTest'

cd "$root"
found=$(source_files "$root" | tr '\0' '\n' | sed 's|^\./||' |
  grep -E '(\.(cpp|h|c|sh|py|cmake|in)|CMakeLists\.txt)$' |
  { grep -vxF -e "$list" -e tests/unit/check_skips.sh || true; } | sort |
  while IFS= read -r file; do
    grep -nE -- "$places" "$file" | grep -vE '^[0-9]+:[[:space:]]*(#|//)' | sed "s|^|$file:|" || true
  done)

awk -v list="$list" '
  BEGIN {
    FS = " [|] "
    while ((getline entry < list) > 0) {
      ++at
      if (entry ~ /^[[:space:]]*(#|$)/) continue
      n = split(entry, part, / [|] /)
      if (n != 3 || part[1] == "" || part[2] == "" || part[3] == "") {
        printf "%s:%d: not FILE | TEXT | REASON: %s\n", list, at, entry; bad = 1; continue
      }
      file[++entries] = part[1]; text[entries] = part[2]; line[entries] = at
    }
  }
  {
    split($0, where, ":"); name = where[1]
    source = substr($0, length(where[1]) + length(where[2]) + 3)
    named = 0
    for (e = 1; e <= entries; ++e)
      if (file[e] == name && index(source, text[e]) > 0) { named = 1; used[e] = 1 }
    if (!named) { printf "%s:%s: a skip that %s does not name: %s\n", name, where[2], list, source; bad = 1 }
  }
  END {
    for (e = 1; e <= entries; ++e)
      if (!used[e]) { printf "%s:%d: names no skip in %s: %s\n", list, line[e], file[e], text[e]; bad = 1 }
    exit bad
  }' <<<"$found" || { echo "check_skips.sh: the skips and $list disagree" >&2; exit 1; }
echo "check_skips.sh: every skip is named with its reason, and every entry names one"
