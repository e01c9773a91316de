#!/usr/bin/env bash
# Builds the tree the way the package is built (a plain configuration; extra CMake arguments may
# add targets but must not change how txtwalk is built), builds the Debian package and unpacks it:
# prints the path of the usr/bin/txtwalk users install. Build messages go to standard error.
# Usage: scripts/shipped_binary.sh BUILD_DIR [CMAKE_ARG...]
set -euo pipefail

build=${1:?usage: scripts/shipped_binary.sh BUILD_DIR [CMAKE_ARG...]}
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$root" -B "$build" -G Ninja "$@" >&2
ninja -C "$build" txtwalk >&2
rm -rf "$build/shipped"
(cd "$build" && cpack -G DEB -B "$build/shipped") >&2
dpkg-deb -x "$build"/shipped/txtwalk_*.deb "$build/shipped/root"
echo "$build/shipped/root/usr/bin/txtwalk"
