#!/usr/bin/env bash
# Writes the shared library's ABI records anew, from the Debian packages built from this tree as
# the release checks build them (dpkg-buildpackage, without the tests):
#   abi/LIBRARY.abi                          abidw's description of what the library exports,
#                                            which the release checks run abidiff against
#                                            (tests/packaging/check_abi.sh);
#   packaging/debian/PACKAGE.symbols         the symbols file that dpkg-gensymbols checks in full
#                                            at every package build (-c4).
# LIBRARY is the SONAME (libtxtwalk-spf.so.0), PACKAGE the runtime package (libtxtwalk-spf0).
# Run it after a change to the public face that is meant (a function added, or a break that moves
# the SONAME), commit both files with the change, and say so in the commit message. Symbols kept
# keep their version in the symbols file; symbols new since the file was written get the
# changelog's version.
# Usage: scripts/lib/abi_baseline.sh [WORK_DIR]   (default: a new folder under /tmp, removed after)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/lib/source_tree.sh"
for tool in abidw dpkg-buildpackage dpkg-gensymbols dpkg-parsechangelog c++filt readelf; do
  command -v "$tool" >/dev/null || { echo "abi_baseline.sh: '$tool' is not installed (scripts/setup.sh test)" >&2; exit 1; }
done
if [[ -n ${1:-} ]]; then
  work=$1
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
else
  work=$(mktemp -d /tmp/txtwalk-abi.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# The packages, built without a symbols file: dpkg-gensymbols has nothing to hold them to yet.
rm -rf "$work/txtwalk" "$work/root" "$work"/*.deb
copy_source_tree "$root" "$work/txtwalk"
cp -r "$work/txtwalk/packaging/debian" "$work/txtwalk/debian"
rm -f "$work/txtwalk/debian"/*.symbols
unset SOURCE_DATE_EPOCH
(cd "$work/txtwalk" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b -j"${TXTWALK_JOBS:-8}") >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; echo "abi_baseline.sh: the package build failed" >&2; exit 1; }
for deb in "$work"/libtxtwalk-spf[0-9]*_*.deb "$work"/libtxtwalk-spf-dev_*.deb; do
  dpkg-deb -x "$deb" "$work/root"
done
library=$(find "$work/root/usr/lib" -path "$work/root/usr/lib/debug" -prune -o -name 'libtxtwalk-spf.so.*.*' -type f -print)
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
# Debian's rule: libtxtwalk-spf.so.0 is shipped by libtxtwalk-spf0.
package=${soname%%.so.*}${soname##*.so.}
grep -qx "Package: $package" "$root/packaging/debian/control" ||
  { echo "abi_baseline.sh: SONAME $soname wants a package $package, which debian/control lacks" >&2; exit 1; }

mkdir -p "$root/abi"
abidw --exported-interfaces-only --debug-info-dir "$work/root/usr/lib/debug" --no-show-locs --no-corpus-path --no-comp-dir-path \
  --type-id-style hash --out-file "$root/abi/$soname.abi" "$library"
echo "abi_baseline.sh: wrote abi/$soname.abi ($(wc -c <"$root/abi/$soname.abi") bytes)"

# The symbols file: dpkg-gensymbols' list, merged with the file as it is, C++ names written as
# (c++) patterns of their demangled form, which read better and do not name the mangling. A
# symbol the library no longer has is dropped: that is a break, which moves the SONAME anyway. A
# constructor and a destructor each have two symbols of one demangled name: one pattern for both.
symbols=$root/packaging/debian/$package.symbols
version=$(dpkg-parsechangelog -l "$root/packaging/debian/changelog" -SVersion)
template=()
[[ ! -f $symbols ]] || template=(-I"$symbols")
dpkg-gensymbols -q -p"$package" -v"${version%-*}" "${template[@]}" -e"$library" -O"$work/symbols" \
  -P"$work/root" -c0
{
  echo "$soname $package #MINVER#"
  echo "* Build-Depends-Package: libtxtwalk-spf-dev"
  grep '^ ' "$work/symbols" | while IFS= read -r line; do
    if [[ $line == ' (c++)'* ]]; then
      echo "$line"
    else
      read -r name minver <<<"$line"
      if [[ $name == _Z* ]]; then
        printf ' (c++)"%s@%s" %s\n' "$(c++filt <<<"${name%@*}")" "${name##*@}" "$minver"
      else
        printf ' %s %s\n' "$name" "$minver"
      fi
    fi
  done | LC_ALL=C sort -u
} >"$symbols"
echo "abi_baseline.sh: wrote packaging/debian/$package.symbols ($(grep -c '^ ' "$symbols") symbols)"
