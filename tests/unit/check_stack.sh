#!/usr/bin/env bash
# Checks that the includes of spf/ and cmd/ point down the stack only: each unit (a .cpp with its
# .h) includes only units listed before it below, and within spf/base/ and spf/dns/, which are
# one place each here, no two units include each other. cmd/ includes spf/spf.h alone of spf/.
# The installed headers (the list in cmake/install_library.cmake) include only each other and the
# generated spf/version.h.
# Usage: tests/unit/check_stack.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: check_stack.sh SOURCE_DIR}"

# Bottom first. A new unit of spf/ takes its place here.
stack=(
  spf/base/ spf/dns/ spf/export spf/version spf/limits
  spf/error_text spf/failure_kind spf/resolver_lines spf/term_kinds spf/record_details
  spf/txt_lookup_function spf/record_source
  spf/term_scanner spf/record_reader spf/budgets spf/expansion spf/failure_kind_reader
  spf/host_lookup spf/host_wiring spf/spf_resolver spf/spf
  spf/c/ cmd/
)

# The entry of a file in the stack: its unit (the file without its extension) or the folder
# holding it; nothing when it is not listed.
entry() {
  local unit=${1%.*} e
  for e in "${stack[@]}"; do
    if [[ $e == */ ]]; then
      [[ $unit == "$e"* ]] && { echo "$e"; return 0; }
    elif [[ $unit == "$e" ]]; then
      echo "$e"
      return 0
    fi
  done
  return 0
}

# The place of an entry: its index in the stack.
place() {
  local i
  for i in "${!stack[@]}"; do
    [[ ${stack[$i]} == "$1" ]] && { echo "$i"; return 0; }
  done
  return 0
}

failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
declare -A includes
while IFS= read -r file; do
  unit=${file%.*}
  from_entry=$(entry "$file")
  [[ -n $from_entry ]] || { fail "$file: not in the stack of check_stack.sh"; continue; }
  from=$(place "$from_entry")
  while IFS= read -r target; do
    to_unit=${target%.*}
    [[ $to_unit == "$unit" ]] && continue
    [[ $to_unit == spf/* || $to_unit == cmd/* ]] || continue
    to_entry=$(entry "$target")
    if [[ -z $to_entry ]]; then
      fail "$file includes $target, which is not in the stack"
      continue
    fi
    to=$(place "$to_entry")
    ((to > from)) && fail "$file includes $target, above it"
    if [[ $unit == cmd/* && $to_unit == spf/* && $to_unit != spf/spf ]]; then
      fail "$file includes $target: cmd/ uses spf/spf.h only"
    fi
    # Within a folder of the stack, units are told apart; elsewhere, entries.
    a=$from_entry b=$to_entry
    [[ $a == */ ]] && a=$unit
    [[ $b == */ ]] && b=$to_unit
    [[ $a == "$b" ]] || includes["$a>$b"]=1
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find spf cmd -name '*.h' -o -name '*.cpp' | sort)

for pair in "${!includes[@]}"; do
  a=${pair%%>*} b=${pair#*>}
  [[ $a < $b && -n ${includes["$b>$a"]:-} ]] && fail "$a and $b include each other"
done

mapfile -t public < <(sed -n '/^set(txtwalk_public_headers/,/^)/s/^  \(spf\/[^ ]*\.h\)$/\1/p' \
  cmake/install_library.cmake)
((${#public[@]} > 0)) || fail "no list txtwalk_public_headers in cmake/install_library.cmake"
for header in "${public[@]}"; do
  while IFS= read -r target; do
    [[ $target == spf/version.h || " ${public[*]} " == *" $target "* ]] ||
      fail "$header, an installed header, includes $target, which is not installed"
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$header")
done
((failures == 0)) || exit 1
echo "check_stack.sh: the includes of spf/ and cmd/ point down only; the installed headers" \
  "(${#public[@]}) include only each other"
