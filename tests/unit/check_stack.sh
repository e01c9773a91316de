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
  spf/error_text spf/resolver_lines spf/term_kinds spf/record_details
  spf/txt_lookup_function spf/record_source
  spf/term_scanner spf/record_reader spf/budgets spf/expansion spf/failure_kind
  spf/host_lookup spf/host_wiring spf/spf_resolver spf/spf
  spf/c/ cmd/
)

# The place of a unit: its index in the stack, or nothing when it is not listed.
place() {
  local unit=$1 i
  for i in "${!stack[@]}"; do
    if [[ ${stack[$i]} == */ ]]; then
      [[ $unit == "${stack[$i]}"* ]] && { echo "$i"; return; }
    elif [[ $unit == "${stack[$i]}" ]]; then
      echo "$i"
      return
    fi
  done
  return 0
}

failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
declare -A includes
while IFS= read -r file; do
  unit=${file%.*}
  from=$(place "$unit")
  [[ -n $from ]] || { fail "$file: not in the stack of check_stack.sh"; continue; }
  while IFS= read -r target; do
    to_unit=${target%.*}
    [[ $to_unit == "$unit" ]] && continue
    [[ $to_unit == spf/* || $to_unit == cmd/* ]] || continue
    to=$(place "$to_unit")
    if [[ -z $to ]]; then
      fail "$file includes $target, which is not in the stack"
    elif ((to > from)); then
      fail "$file includes $target, above it"
    fi
    if [[ $unit == cmd/* && $to_unit == spf/* && $to_unit != spf/spf ]]; then
      fail "$file includes $target: cmd/ uses spf/spf.h only"
    fi
    includes["$unit>$to_unit"]=1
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
