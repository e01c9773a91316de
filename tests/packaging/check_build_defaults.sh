#!/usr/bin/env bash
# Checks what a packager who ignores packaging/ gets from a plain configure, each case in a new
# build folder (configured only, nothing is compiled):
#   - no build type and no flags: Release, -O3 -DNDEBUG;
#   - no build type, CXXFLAGS in the environment (a Fedora-style build): the build type stays
#     empty, and the compile lines carry those flags and none of ours;
#   - the C++ runtime linked as shared libraries unless TXTWALK_LINK says otherwise;
#   - the tests on when GoogleTest is found (this suite runs where it is), as a packager's plain
#     build gets them, and off when it is hidden from the search or the library is shared.
# Usage: tests/packaging/check_build_defaults.sh SOURCE_DIR
set -euo pipefail

source_dir=${1:?usage: check_build_defaults.sh SOURCE_DIR}
work=$(mktemp -d /tmp/txtwalk-defaults.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL build defaults: $*" >&2; failures=$((failures + 1)); }
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
# The compile line of cmd/main.cpp, from compile_commands.json.
main_line() { grep -o '"command": "[^"]*cmd/main.cpp[^"]*"' "$1/compile_commands.json"; }

# name ; CXXFLAGS (empty: unset) ; cmake arguments ; build type ; flags wanted on the compile line ;
# flags not wanted ; TXTWALK_TESTS
cases=(
  "no flags;;;Release;-O3 -DNDEBUG;-O2;ON"
  "Fedora-style CXXFLAGS;-O2 -g -fexceptions;;;-O2 -g -fexceptions;-O3 -DNDEBUG;ON"
  "GoogleTest hidden;;-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON;Release;-O3 -DNDEBUG;-O2;OFF"
  "shared library;;-DBUILD_SHARED_LIBS=ON;Release;-O3 -DNDEBUG;-O2;OFF"
)
for entry in "${cases[@]}"; do
  IFS=';' read -r name cxxflags args want_type want_flags unwanted want_tests <<<"$entry"
  dir=$work/${name// /_}
  env_flags=(-u CXXFLAGS)
  [[ -z $cxxflags ]] || env_flags=(CXXFLAGS="$cxxflags")
  # shellcheck disable=SC2086  # the case's arguments, split as written
  if ! env "${env_flags[@]}" cmake -S "$source_dir" -B "$dir" -G Ninja $args >"$dir.log" 2>&1; then
    fail "$name: cmake failed: $(cat "$dir.log")"
    continue
  fi
  type=$(cache_value "$dir" CMAKE_BUILD_TYPE)
  [[ $type == "$want_type" ]] || fail "$name: CMAKE_BUILD_TYPE is '$type', want '$want_type'"
  line=$(main_line "$dir")
  for flag in $want_flags; do
    [[ " $line " == *" $flag "* ]] || fail "$name: the compile line lacks $flag: $line"
  done
  for flag in $unwanted; do
    [[ " $line " != *" $flag "* ]] || fail "$name: the compile line has $flag: $line"
  done
  link=$(cache_value "$dir" TXTWALK_LINK)
  [[ $link == dynamic ]] || fail "$name: TXTWALK_LINK defaults to '$link', want 'dynamic'"
  tests=$(cache_value "$dir" TXTWALK_TESTS)
  [[ $tests == "$want_tests" ]] || fail "$name: TXTWALK_TESTS defaults to '$tests', want '$want_tests'"
done

if [[ $failures -gt 0 ]]; then
  echo "build defaults: $failures failure(s)" >&2
  exit 1
fi
echo "build defaults: ${#cases[@]} cases passed (Release without flags, the packager's flags alone with CXXFLAGS," \
  "dynamic runtime, tests on with GoogleTest found, off without it or when shared)"
