#!/usr/bin/env bash
# Checks the shared library of the Debian packages against the ABI baseline committed in abi/
# (abidw's description, written by scripts/lib/abi_baseline.sh):
#   - the library's SONAME is the baseline's, or else it has moved: then any change passes, and
#     the baseline is to be written anew for the new SONAME;
#   - with the same SONAME, abidiff finds no change to what the library exports: no function or
#     variable removed, no type that a public function takes or gives changed (a member added to
#     a public struct, a parameter changed). Functions added are not breaks (the symbols file
#     of libtxtwalk-spf0, which dpkg-gensymbols checks in full, holds those to account).
# ROOT is a folder where libtxtwalk-spf0 and its -dbgsym are unpacked: the debug data gives abidiff
# the types. No header filter: a public type's change shows through the standard library's
# templates that hold it (Result's std::variant), which such a filter would hide.
# Usage: tests/packaging/check_abi.sh BASELINE ROOT
set -euo pipefail

usage="usage: check_abi.sh BASELINE ROOT"
baseline=${1:?$usage}
root=${2:?$usage}
command -v abidiff >/dev/null || { echo "abi: 'abidiff' is not installed (abigail-tools)" >&2; exit 1; }
[[ -f $baseline ]] || { echo "abi: no baseline $baseline (scripts/lib/abi_baseline.sh writes it)" >&2; exit 1; }
library=$(find "$root/usr/lib" -path "$root/usr/lib/debug" -prune -o -name 'libtxtwalk-spf.so.*.*' -type f -print)
[[ -n $library && $(wc -l <<<"$library") -eq 1 ]] || { echo "abi: not one shared library under $root/usr/lib" >&2; exit 1; }
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
base_soname=$(sed -n "1s/.* soname='\([^']*\)'.*/\1/p" "$baseline")
if [[ $soname != "$base_soname" ]]; then
  echo "abi: the SONAME moved from $base_soname to $soname: the ABI may change;" \
    "write the baseline for $soname (scripts/lib/abi_baseline.sh)"
  exit 0
fi

report=$(mktemp /tmp/txtwalk-abidiff.XXXXXX)
trap 'rm -f "$report"' EXIT
status=0
abidiff --exported-interfaces-only --no-added-syms --debug-info-dir2 "$root/usr/lib/debug" "$baseline" "$library" >"$report" 2>&1 || status=$?
# abidiff's status is a bit set: 1 an error, 2 a usage error, 4 an ABI change, 8 an incompatible one.
if ((status & 3)); then
  cat "$report" >&2
  echo "FAIL abi: abidiff could not compare $(basename "$library") with $baseline (status $status)" >&2
  exit 1
fi
if ((status & 12)); then
  cat "$report" >&2
  echo "FAIL abi: $(basename "$library") breaks the ABI of $baseline under the same SONAME $soname:" \
    "move the SONAME with the break, or undo it" >&2
  exit 1
fi
echo "abi: $(basename "$library") (SONAME $soname) keeps the ABI of $(basename "$baseline")"
