#!/usr/bin/env bash
# Checks what "cmake --install" puts under the build's prefix, with DESTDIR as a package build
# sets it: the program and its manual page, exactly, and nothing else.
# Usage: tests/packaging/check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build_dir=${1:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
source_dir=${2:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
destdir=$(mktemp -d /tmp/txtwalk-install.XXXXXX)
trap 'rm -rf "$destdir"' EXIT

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
[[ $prefix == /* ]] || { echo "install: no absolute CMAKE_INSTALL_PREFIX in $build_dir" >&2; exit 1; }
DESTDIR=$destdir cmake --install "$build_dir" >/dev/null

failures=0
fail() { echo "FAIL install: $*" >&2; failures=$((failures + 1)); }
(cd "$destdir" && find . -mindepth 1 \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort) >"$destdir.list"
printf '%s\n' "$prefix/bin/txtwalk" "$prefix/share/man/man1/txtwalk.1" | LC_ALL=C sort >"$destdir.expected"
if ! cmp -s "$destdir.list" "$destdir.expected"; then
  fail "installed files differ from the program and its manual page:"
  diff "$destdir.expected" "$destdir.list" >&2 || true
fi
rm -f "$destdir.list" "$destdir.expected"

bin=$destdir$prefix/bin/txtwalk
if [[ -x $bin ]]; then
  usage=$("$bin") || true
  [[ $usage == "Usage: txtwalk <domain>" ]] || fail "bin/txtwalk printed '$usage'"
else
  fail "no executable $prefix/bin/txtwalk"
fi
cmp -s "$destdir$prefix/share/man/man1/txtwalk.1" "$source_dir/doc/txtwalk.1" ||
  fail "share/man/man1/txtwalk.1 is missing or differs from doc/txtwalk.1"

if [[ $failures -ne 0 ]]; then
  echo "install: $failures failure(s)" >&2
  exit 1
fi
echo "install: exactly $prefix/bin/txtwalk and $prefix/share/man/man1/txtwalk.1"
