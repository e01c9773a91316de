#!/usr/bin/env bash
# Builds the Debian package as a distribution builds it (dpkg-buildpackage on a copy of the tree
# with packaging/debian as debian/, without its tests) and unpacks it: prints the path of the
# usr/bin/txtwalk users install. Build messages go to standard error.
# Usage: scripts/lib/shipped_binary.sh BUILD_DIR
#   BUILD_DIR/txtwalk    the copy of the sources (replaced)
#   BUILD_DIR/*.deb      the packages, with the .changes and .buildinfo
#   BUILD_DIR/root       the unpacked txtwalk package
set -euo pipefail

build=${1:?usage: scripts/lib/shipped_binary.sh BUILD_DIR}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/lib/source_tree.sh"
mkdir -p "$build"
build=$(cd "$build" && pwd)
rm -rf "$build/txtwalk" "$build/root" "$build"/txtwalk*_*.{deb,changes,buildinfo}
copy_source_tree "$root" "$build/txtwalk"
cp -r "$build/txtwalk/packaging/debian" "$build/txtwalk/debian"
# The package's time stamps come from debian/changelog, as in every build of it.
unset SOURCE_DATE_EPOCH
(cd "$build/txtwalk" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b -j"${TXTWALK_JOBS:-8}") >&2
debs=("$build"/txtwalk_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "shipped_binary.sh: no single txtwalk_*.deb" >&2; exit 1; }
dpkg-deb -x "${debs[0]}" "$build/root"
echo "$build/root/usr/bin/txtwalk"
