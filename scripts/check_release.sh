#!/usr/bin/env bash
# Checks what a distribution gets from this tree, building it with the distributions' own tools:
#   - dpkg-buildpackage on two copies of the sources in two different directories, with
#     packaging/debian as debian/ and its unit tests run: byte-identical .deb files, lintian
#     clean (errors and warnings fail), the package's contents, hardening-check on its binary;
#     the library's libtxtwalk-spf-dev beside it, its contents and a program built against it;
#   - the same with the C++ runtime linked dynamically, the one change a distribution makes;
#   - rpmbuild -ba twice, each from a source tarball made from one of the copies: byte-identical
#     binary and source RPMs (the -devel subpackage too, checked as the .deb), no rpmlint error;
#   - a packager's plain build (build type None, prefix /usr, the C++ runtime linked dynamically,
#     dpkg-buildflags' flags, no GoogleTest or Google Benchmark), its exact "cmake --install"
#     file list, and debugedit finding the project's sources in its unstripped binary;
#   - the README's version recipe (dpkg -s, rpm -q) on the packages built.
# Usage: scripts/check_release.sh [WORK_DIR]   (default: a new folder under /tmp, removed after)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/source_tree.sh"
for tool in cmake ninja dpkg-buildpackage dpkg-buildflags dpkg-deb lintian hardening-check \
  rpmbuild rpmlint rpm debugedit eu-strip; do
  command -v "$tool" >/dev/null || { echo "release: '$tool' is not installed (scripts/setup.sh)" >&2; exit 1; }
done
if [[ -n ${1:-} ]]; then
  work=$1
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
else
  work=$(mktemp -d /tmp/txtwalk-release.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
SOURCE_DATE_EPOCH=$(source_date_epoch "$root")
export SOURCE_DATE_EPOCH
jobs=${TXTWALK_JOBS:-8}

failures=0
fail() { echo "FAIL release: $*" >&2; failures=$((failures + 1)); }
keep() { trap - EXIT; echo "release: kept $work" >&2; }
# run LOG COMMAND...: the command's output goes to LOG, shown when it fails.
run() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "release: failed: $*" >&2; keep; exit 1; }
}
# same A_DIR B_DIR FILE...: each FILE is byte-identical in both folders.
same() {
  local a=$1 b=$2 file
  shift 2
  for file in "$@"; do
    if cmp -s "$a/$file" "$b/$file"; then
      echo "release: $file is byte-identical from both builds (sha256 $(sha256sum "$a/$file" | cut -c1-16))"
    else
      fail "$file differs between the two builds"
      keep
    fi
  done
}

mkdir -p "$work/a"
copy_source_tree "$root" "$work/a/txtwalk"
mkdir -p "$work/b/other-place"
copy_source_tree "$root" "$work/b/other-place/src"
# The RPMs' source tarballs, one from each copy, before any build writes into them.
version=$(sed -n 's/^Version: *//p' "$root/packaging/rpm/txtwalk.spec")
source_tarball "$work/a/txtwalk" "txtwalk-$version" "$work/a.tar.gz"
source_tarball "$work/b/other-place/src" "txtwalk-$version" "$work/b.tar.gz"

# Debian: dpkg-buildpackage in each copy; the packages land beside it.
for src in "$work/a/txtwalk" "$work/b/other-place/src"; do
  cp -r "$src/packaging/debian" "$src/debian"
  run "$src.deb.log" bash -c "cd '$src' && dpkg-buildpackage -us -uc -b -j$jobs"
done
grep -q 'unit .*tests' "$work/a/txtwalk.deb.log" || fail "dpkg-buildpackage ran no unit tests"
(cd "$work/a" && ls txtwalk*.deb) >"$work/debs"
[[ $(wc -l <"$work/debs") -eq 2 ]] || fail "not two .deb files (txtwalk, txtwalk-dbgsym): $(tr '\n' ' ' <"$work/debs")"
mapfile -t debs <"$work/debs"
same "$work/a" "$work/b/other-place" "${debs[@]}"
# The library's development package, beside the command's.
dev_deb=$(cd "$work/a" && ls libtxtwalk-spf-dev_*.deb)
same "$work/a" "$work/b/other-place" "$dev_deb"
[[ $(dpkg-deb -f "$work/a/$dev_deb" Section) == libdevel ]] || fail "$dev_deb: section is not libdevel"
[[ $(dpkg-deb -f "$work/a/$dev_deb" Multi-Arch) == same ]] || fail "$dev_deb: not Multi-Arch: same"
dpkg-deb -x "$work/a/$dev_deb" "$work/dev-deb-root"
bash "$root/tests/packaging/check_dev_package.sh" "$work/dev-deb-root" "$root" || fail "$dev_deb contents"
deb=$(ls "$work"/a/txtwalk_*.deb)
changes=$(ls "$work"/a/txtwalk_*.changes)
echo "release: lintian $(basename "$changes") and its packages"
lintian --fail-on error,warning --display-info --pedantic "$changes" || fail "lintian"
bash "$root/tests/packaging/check_package.sh" "$deb" || fail "package contents"
dpkg-deb -x "$deb" "$work/deb-root"
dpkg-deb -x "$(ls "$work"/a/txtwalk-dbgsym_*.deb)" "$work/dbgsym-root"
debug_file=$(find "$work/dbgsym-root/usr/lib/debug" -name '*.debug' -type f)
bash "$root/tests/packaging/check_hardening.sh" "$work/deb-root/usr/bin/txtwalk" "$debug_file" \
  "$work/a/txtwalk/debian" || fail "hardening"

# The distribution's variant from the same folder: the one documented change in debian/rules.
dyn=$work/dynamic/txtwalk
mkdir -p "$work/dynamic"
cp -r "$work/b/other-place/src" "$dyn"
rm -rf "$dyn/debian" "$dyn"/obj-*
cp -r "$dyn/packaging/debian" "$dyn/debian"
sed -i 's/^TXTWALK_LINK = shipped$/TXTWALK_LINK = dynamic/' "$dyn/debian/rules"
grep -qx 'TXTWALK_LINK = dynamic' "$dyn/debian/rules" || fail "debian/rules has no 'TXTWALK_LINK = shipped' line"
run "$work/dynamic.deb.log" bash -c "cd '$dyn' && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -j$jobs"
echo "release: lintian on the package with the dynamic C++ runtime"
lintian --fail-on error,warning "$(ls "$work"/dynamic/txtwalk_*.changes)" || fail "lintian (dynamic runtime)"
bash "$root/tests/packaging/check_package.sh" "$(ls "$work"/dynamic/txtwalk_*.deb)" || fail "package contents (dynamic runtime)"

# RPM: rpmbuild from each copy's tarball, in one fixed top folder, as a build
# system's chroot gives (rpm writes that folder into the source RPM's header).
topdir=$work/rpmbuild
for side in a b; do
  src=$work/a/txtwalk
  [[ $side == b ]] && src=$work/b/other-place/src
  rm -rf "$topdir"
  mkdir -p "$topdir/SOURCES"
  cp "$work/$side.tar.gz" "$topdir/SOURCES/txtwalk-$version.tar.gz"
  run "$work/rpm-$side.log" rpmbuild -ba --nodeps --define "_topdir $topdir" \
    --define "use_source_date_epoch_as_buildtime 1" --define "clamp_mtime_to_source_date_epoch 1" \
    --define "_buildhost reproducible" "$src/packaging/rpm/txtwalk.spec"
  mkdir -p "$work/rpm-$side"
  mv "$topdir"/RPMS/*/*.rpm "$topdir"/SRPMS/*.src.rpm "$work/rpm-$side/"
done
grep -q 'unit .*tests' "$work/rpm-a.log" || fail "rpmbuild's %check ran no unit tests"
(cd "$work/rpm-a" && ls) >"$work/rpms"
mapfile -t rpms <"$work/rpms"
cmp -s "$work/a.tar.gz" "$work/b.tar.gz" || fail "the two copies' source tarballs differ"
same "$work/rpm-a" "$work/rpm-b" "${rpms[@]}"
echo "release: rpmlint $(tr '\n' ' ' <"$work/rpms")"
(cd "$work/rpm-a" && rpmlint -c "$root/packaging/rpm/rpmlintrc.toml" ./*.rpm) || fail "rpmlint"
echo "release: the README's version recipe on these packages"
"$root/scripts/in_netns.sh" bash "$root/tests/docs/check_version_recipe.sh" "$root/README.md" "$deb" \
  "$work/rpm-a/txtwalk-$version-1.x86_64.rpm" "$root" || fail "version recipe"
rpm_files=$(rpm -qlp "$work/rpm-a/txtwalk-$version-1.x86_64.rpm" 2>/dev/null)
for file in /usr/bin/txtwalk /usr/share/man/man1/txtwalk.1.gz /usr/share/licenses/txtwalk-$version/LICENSE; do
  grep -qxF "$file" <<<"$rpm_files" || fail "the RPM lacks $file"
done
[[ $(grep -vc '^/usr/lib/\.build-id' <<<"$rpm_files") -eq 4 ]] ||
  fail "the RPM holds more than the program, its manual page and its licence: $rpm_files"
# The library's -devel subpackage.
mkdir -p "$work/devel-rpm-root"
rpm2archive - <"$work/rpm-a/txtwalk-devel-$version-1.x86_64.rpm" | tar -xz -C "$work/devel-rpm-root" ||
  fail "txtwalk-devel cannot be unpacked"
[[ $(rpm -qp --provides "$work/rpm-a/txtwalk-devel-$version-1.x86_64.rpm" 2>/dev/null) == *txtwalk-static* ]] ||
  fail "txtwalk-devel does not provide txtwalk-static"
bash "$root/tests/packaging/check_dev_package.sh" "$work/devel-rpm-root" "$root" || fail "txtwalk-devel contents"

# A packager's plain build, with Debian's flags (without the prefix map that a dpkg-buildpackage
# run adds: here the debug data keeps the sources' paths, for debugedit to collect).
src=$work/a/txtwalk
plain=$work/plain
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
  run "$work/plain.configure.log" cmake -S "$src" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr -DTXTWALK_LINK=dynamic \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
unset DEB_BUILD_MAINT_OPTIONS
run "$work/plain.build.log" ninja -C "$plain"
echo "release: the packager's plain build needs neither GoogleTest nor Google Benchmark"
bash "$root/tests/packaging/check_install.sh" "$plain" "$src" || fail "the plain build's install"
cp "$plain/cmd/txtwalk" "$work/unstripped"
debugedit -b "$src" -d /usr/src/debug/txtwalk -l "$work/debug-sources" "$work/unstripped"
tr '\0' '\n' <"$work/debug-sources" | grep -v '^obj\|/$' | LC_ALL=C sort -u >"$work/debug-sources.txt"
for file in cmd/main.cpp spf/expansion.cpp spf/dns/transport.cpp; do
  grep -qxF "$file" "$work/debug-sources.txt" || fail "debugedit did not find $file in the debug data"
done
echo "release: debugedit finds $(grep -c '\.\(cpp\|h\)$' "$work/debug-sources.txt") of the project's" \
  "source files in the plain build's binary"

if [[ $failures -ne 0 ]]; then
  echo "release: $failures failure(s)" >&2
  exit 1
fi
echo "release: all checks passed"
