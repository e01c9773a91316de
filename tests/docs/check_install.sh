#!/usr/bin/env bash
# Checks that "cmake --install" puts the program, its manual page, the copyright file and the
# changelog where users look for them.
# Usage: tests/docs/check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build_dir=${1:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
source_dir=${2:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
prefix=$(mktemp -d /tmp/txtwalk-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
[[ -x $prefix/bin/txtwalk ]] || { echo "install: no executable bin/txtwalk" >&2; exit 1; }
usage=$("$prefix/bin/txtwalk")
[[ $usage == "Usage: txtwalk <domain>" ]] || { echo "install: bin/txtwalk printed '$usage'" >&2; exit 1; }
cmp "$prefix/share/man/man1/txtwalk.1" "$source_dir/doc/txtwalk.1" ||
  { echo "install: share/man/man1/txtwalk.1 is missing or differs from doc/txtwalk.1" >&2; exit 1; }
for file in copyright changelog; do
  [[ -s $prefix/share/doc/txtwalk/$file ]] || { echo "install: no share/doc/txtwalk/$file" >&2; exit 1; }
done
echo "install: bin/txtwalk, share/man/man1/txtwalk.1 and share/doc/txtwalk/ in place"
