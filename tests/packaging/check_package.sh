#!/usr/bin/env bash
# Checks what the Debian package built by dpkg-buildpackage holds: exactly the program in
# /usr/bin, which runs from the unpacked tree, the compressed manual page, which renders without
# warnings, the machine-readable copyright file and the changelog; its Depends, computed from
# what the program links, and the Built-Using that declares an embedded C++ runtime.
# Usage: tests/packaging/check_package.sh DEB
set -euo pipefail

deb=${1:?usage: check_package.sh DEB}
for tool in dpkg-deb man; do
  command -v "$tool" >/dev/null || { echo "package: '$tool' is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/txtwalk-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL package: $*" >&2; failures=$((failures + 1)); }
[[ $(dpkg-deb -f "$deb" Package) == txtwalk ]] || fail "package name is not txtwalk"
[[ $(dpkg-deb -f "$deb" Section) == net ]] || fail "section is not net"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort >"$work/contents"
printf '%s\n' ./usr/bin/txtwalk ./usr/share/doc/txtwalk/changelog.gz \
  ./usr/share/doc/txtwalk/copyright ./usr/share/man/man1/txtwalk.1.gz | LC_ALL=C sort >"$work/expected"
cmp -s "$work/contents" "$work/expected" ||
  { fail "the package's files are not the expected four:"; diff "$work/expected" "$work/contents" >&2 || true; }
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends does not name libc6: '$depends'"

dpkg-deb -x "$deb" "$work/root"
binary=$work/root/usr/bin/txtwalk
usage=$("$binary") || true
[[ $usage == "Usage: txtwalk <domain>" ]] || fail "the unpacked usr/bin/txtwalk printed '$usage'"
# A binary that embeds libstdc++ says so; one that links it dynamically depends on it instead.
built_using=$(dpkg-deb -f "$deb" Built-Using)
if [[ $(readelf -d "$binary") == *"Shared library: [libstdc++"* ]]; then
  [[ -z $built_using ]] || fail "Built-Using '$built_using' on a dynamically linked runtime"
else
  [[ $built_using == *gcc-* ]] || fail "the embedded C++ runtime is not in Built-Using: '$built_using'"
fi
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
echo "package: $(basename "$deb") holds the program, its manual page, copyright and changelog;" \
  "Depends: $depends${built_using:+; Built-Using: $built_using}"
