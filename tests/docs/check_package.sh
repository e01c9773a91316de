#!/usr/bin/env bash
# Builds the Debian package and checks what it holds: the program in /usr/bin, which runs from
# the unpacked tree, the compressed manual page, which renders without warnings, the copyright
# file and the changelog; and its Depends, computed from what the program links.
# Usage: tests/docs/check_package.sh BUILD_DIR
set -euo pipefail

build_dir=${1:?usage: check_package.sh BUILD_DIR}
for tool in cpack dpkg-deb man; do
  command -v "$tool" >/dev/null || { echo "package: '$tool' is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/txtwalk-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/txtwalk_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "package: no single txtwalk_*.deb written" >&2; exit 1; }
deb=${debs[0]}

failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
[[ $(dpkg-deb -f "$deb" Package) == txtwalk ]] || fail "package name is not txtwalk"
[[ $(dpkg-deb -f "$deb" Section) == net ]] || fail "section is not net"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for file in ./usr/bin/txtwalk ./usr/share/man/man1/txtwalk.1.gz ./usr/share/doc/txtwalk/copyright \
  ./usr/share/doc/txtwalk/changelog.gz; do
  grep -qxF "$file" "$work/contents" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends does not name libc6: '$depends'"

dpkg-deb -x "$deb" "$work/root"
usage=$("$work/root/usr/bin/txtwalk") || true
[[ $usage == "Usage: txtwalk <domain>" ]] || fail "the unpacked usr/bin/txtwalk printed '$usage'"
warnings=$(MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/txtwalk.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the packaged manual page: $warnings"
doc=$work/root/usr/share/doc/txtwalk
head -n 1 "$doc/copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Copyright: .*the txtwalk authors' "$doc/copyright" || fail "the copyright file names no holder"
# The changelog's latest entry is this package's version.
version=$(dpkg-deb -f "$deb" Version)
zcat "$doc/changelog.gz" >"$work/changelog"
head -n 1 "$work/changelog" | grep -q "^txtwalk ($version) " ||
  fail "changelog.gz does not start with version $version"

if [[ $failures -ne 0 ]]; then
  echo "package: $failures failure(s)" >&2
  exit 1
fi
echo "package: $(basename "$deb") holds the program, its manual page, copyright and changelog; Depends: $depends"
