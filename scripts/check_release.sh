#!/usr/bin/env bash
# Checks what a distribution gets from this tree, building it with the distributions' own tools.
# doc/packaging.md's package blocks are run as written, each in sh and then in bash, from the
# top of a git repository that holds the working tree as one commit (uncommitted changes included):
#   - the Debian block twice (a new export folder each time, packaging/debian as debian/, its unit
#     tests run): byte-identical .deb files, no debian/debian, lintian clean on the binary and
#     source packages (errors and warnings fail), the package's contents, hardening-check; the
#     library's libtxtwalk-spf0 (its symbols file checked in full) and libtxtwalk-spf-dev beside
#     it, their contents and a program built against them, the shared library's ABI against the
#     baseline in abi/ (abidiff), and python3-txtwalk imported on a clean system;
#   - the RPM block twice, in the same top folder: byte-identical binary and source RPMs, the
#     same BUILDTIME, which is debian/changelog's time too, no rpmlint error; the -libs, -devel
#     and python3-txtwalk subpackages, -devel checked as the .deb;
#   - the Debian package with the C++ runtime linked dynamically, the one change a distribution
#     makes;
#   - a packager's plain build, configured as a plain "dh $@ --buildsystem=cmake" does (build type
#     None, prefix /usr, no TXTWALK_LINK, dpkg-buildflags' flags, no GoogleTest or Google
#     Benchmark): libstdc++ linked as a shared library, its exact "cmake --install" file list,
#     and debugedit finding the project's sources in its unstripped binary;
#   - doc/recipes.md's version recipe (dpkg -s, rpm -q) on the packages built;
#   - the address-space sweep (tests/address_space) on the packaged binary.
# Usage: scripts/check_release.sh [WORK_DIR]   (default: a new folder under /tmp, removed after)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/lib/source_tree.sh"
source "$root/tests/docs/doc_checks.sh"
for tool in git cmake ninja dpkg-buildpackage dpkg-buildflags dpkg-deb dpkg-parsechangelog lintian \
  hardening-check rpmbuild rpmlint rpm debugedit eu-strip readelf; do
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
# The packages' time stamps come from their changelogs, not from here.
unset SOURCE_DATE_EPOCH
jobs=${TXTWALK_JOBS:-8}
# How parallel the page's blocks build: through the tools' environment, the blocks as written.
export DEB_BUILD_OPTIONS="parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" RPM_BUILD_NCPUS=$jobs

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

# The working tree as the one commit of a repository of its own, dated as the last commit.
repo=$work/repo
copy_source_tree "$root" "$repo"
epoch=$(source_date_epoch "$root")
run "$work/repo.log" bash -c "cd '$repo' && git init -q && git add -A &&
  GIT_COMMITTER_DATE=@$epoch git -c user.name=release -c user.email=release@invalid \
    commit -q --date=@$epoch -m 'the tree under check'"
deb_block=$(doc_block "$root/doc/packaging.md" "deb package")
rpm_block=$(doc_block "$root/doc/packaging.md" "rpm package")
version=$(sed -n 's/^Version: *//p' "$root/packaging/rpm/txtwalk.spec")

# Debian: the page's block in sh, then in bash; each makes a new folder under its TMPDIR.
for shell in sh bash; do
  mkdir "$work/deb-$shell"
  run "$work/deb-$shell.log" env TMPDIR="$work/deb-$shell" "$shell" -ec "cd '$repo' && $deb_block"
  out=$(dirname "$(ls "$work/deb-$shell"/*/txtwalk_*.changes)")
  [[ ! -e $out/txtwalk-$version/debian/debian ]] || fail "the Debian block ($shell) made debian/debian"
  mv "$out" "$work/deb-$shell/out"
done
grep -q 'unit .*tests' "$work/deb-sh.log" || fail "dpkg-buildpackage ran no unit tests"
(cd "$work/deb-sh/out" && ls ./*.deb | sed 's|^\./||') >"$work/debs"
deb_packages=$(sed 's/_.*//' "$work/debs" | LC_ALL=C sort | tr '\n' ' ')
want_packages="libtxtwalk-spf-dev libtxtwalk-spf0 libtxtwalk-spf0-dbgsym python3-txtwalk txtwalk txtwalk-dbgsym "
[[ $deb_packages == "$want_packages" ]] || fail "the .deb files are of $deb_packages, not $want_packages"
mapfile -t debs <"$work/debs"
same "$work/deb-sh/out" "$work/deb-bash/out" "${debs[@]}"
deb=$(ls "$work"/deb-sh/out/txtwalk_*.deb)
changes=$(ls "$work"/deb-sh/out/txtwalk_*.changes)
echo "release: lintian $(basename "$changes"): the source package and its binary packages"
grep -q ' txtwalk_[^ ]*\.dsc$' "$changes" || fail "$(basename "$changes") holds no source package"
# The library: its runtime package, with the symbols file dpkg-gensymbols checked, and its
# development package beside it.
lib_deb=$(cd "$work/deb-sh/out" && ls libtxtwalk-spf0_*.deb)
dev_deb=$(cd "$work/deb-sh/out" && ls libtxtwalk-spf-dev_*.deb)
[[ $(dpkg-deb -f "$work/deb-sh/out/$lib_deb" Section) == libs ]] || fail "$lib_deb: section is not libs"
[[ $(dpkg-deb -f "$work/deb-sh/out/$dev_deb" Section) == libdevel ]] || fail "$dev_deb: section is not libdevel"
for package in "$lib_deb" "$dev_deb"; do
  [[ $(dpkg-deb -f "$work/deb-sh/out/$package" Multi-Arch) == same ]] || fail "$package: not Multi-Arch: same"
done
dpkg-deb -I "$work/deb-sh/out/$lib_deb" symbols >"$work/lib-symbols" 2>/dev/null ||
  fail "$lib_deb has no symbols file"
grep -q "^libtxtwalk-spf\.so\.0 libtxtwalk-spf0 " "$work/lib-symbols" ||
  fail "$lib_deb: its symbols file is not that of libtxtwalk-spf.so.0"
grep -q 'dpkg-gensymbols.*-c4\|dh_makeshlibs -- -c4' "$work/deb-sh.log" ||
  fail "the Debian build did not check the symbols file in full (dpkg-gensymbols -c4)"
[[ $(dpkg-deb -f "$work/deb-sh/out/$dev_deb" Depends) == *"libtxtwalk-spf0 (= $version)"* ]] ||
  fail "$dev_deb does not depend on libtxtwalk-spf0 (= $version)"
for package in "$lib_deb" "$(cd "$work/deb-sh/out" && ls libtxtwalk-spf0-dbgsym_*.deb)" "$dev_deb"; do
  dpkg-deb -x "$work/deb-sh/out/$package" "$work/dev-deb-root"
done
bash "$root/tests/packaging/check_dev_package.sh" "$work/dev-deb-root" "$root" || fail "$dev_deb contents"
# The ABI against its baseline: a break fails unless the SONAME moves with it.
# The baseline of the tree under check, not of the working tree, which may have moved on since.
bash "$root/tests/packaging/check_abi.sh" "$repo/abi/libtxtwalk-spf.so.0.abi" "$work/dev-deb-root" || fail "abi"
# The Python module, installed on a clean system.
python_status=0
bash "$root/tests/packaging/check_python_package.sh" "$(ls "$work"/deb-sh/out/python3-txtwalk_*.deb)" \
  "$work/deb-sh/out/$lib_deb" || python_status=$?
[[ $python_status -eq 0 || $python_status -eq 77 ]] || fail "python3-txtwalk on a clean system"
lintian --fail-on error,warning --display-info --pedantic "$changes" || fail "lintian"
bash "$root/tests/packaging/check_package.sh" "$deb" || fail "package contents"
dpkg-deb -x "$deb" "$work/deb-root"
dpkg-deb -x "$(ls "$work"/deb-sh/out/txtwalk-dbgsym_*.deb)" "$work/dbgsym-root"
debug_file=$(find "$work/dbgsym-root/usr/lib/debug" -name '*.debug' -type f)
bash "$root/tests/packaging/check_hardening.sh" "$work/deb-root/usr/bin/txtwalk" "$debug_file" \
  "$work/deb-sh/out/txtwalk-$version/debian" || fail "hardening"

# The distribution's variant from the same commit: the one documented change in debian/rules.
dyn=$work/dynamic/txtwalk-$version
mkdir -p "$work/dynamic"
git -C "$repo" archive --prefix="txtwalk-$version/" HEAD | tar -x -C "$work/dynamic"
cp -r "$dyn/packaging/debian" "$dyn/debian"
sed -i 's/^TXTWALK_LINK = shipped$/TXTWALK_LINK = dynamic/' "$dyn/debian/rules"
grep -qx 'TXTWALK_LINK = dynamic' "$dyn/debian/rules" || fail "debian/rules has no 'TXTWALK_LINK = shipped' line"
run "$work/dynamic.deb.log" bash -c "cd '$dyn' && DEB_BUILD_OPTIONS='nocheck $DEB_BUILD_OPTIONS' dpkg-buildpackage -us -uc -b"
echo "release: lintian on the package with the dynamic C++ runtime"
lintian --fail-on error,warning "$(ls "$work"/dynamic/txtwalk_*.changes)" || fail "lintian (dynamic runtime)"
bash "$root/tests/packaging/check_package.sh" "$(ls "$work"/dynamic/txtwalk_*.deb)" || fail "package contents (dynamic runtime)"

# RPM: the page's block in sh, then in bash, in the same top folder (the repository's
# rpmbuild/), as a build system's chroot gives (rpm writes that folder into the source RPM's
# header).
for shell in sh bash; do
  run "$work/rpm-$shell.log" "$shell" -ec "cd '$repo' && $rpm_block"
  mkdir -p "$work/rpm-$shell"
  mv "$repo"/rpmbuild/RPMS/*/*.rpm "$repo"/rpmbuild/SRPMS/*.src.rpm "$work/rpm-$shell/"
done
grep -q 'unit .*tests' "$work/rpm-sh.log" || fail "rpmbuild's %check ran no unit tests"
(cd "$work/rpm-sh" && ls) >"$work/rpms"
mapfile -t rpms <"$work/rpms"
same "$work/rpm-sh" "$work/rpm-bash" "${rpms[@]}"
rpm_file=$work/rpm-sh/txtwalk-$version-1.x86_64.rpm
# One date for both formats: the RPM's build time is debian/changelog's.
deb_time=$(dpkg-parsechangelog -l "$root/packaging/debian/changelog" -STimestamp)
for side in sh bash; do
  build_time=$(rpm -qp --qf '%{BUILDTIME}' "$work/rpm-$side/txtwalk-$version-1.x86_64.rpm" 2>/dev/null)
  [[ $build_time == "$deb_time" ]] ||
    fail "the RPM block ($side) gives BUILDTIME $build_time, not debian/changelog's $deb_time"
done
echo "release: both formats' time stamps are the changelogs' date, $(date -u -d "@$deb_time")"
echo "release: rpmlint $(tr '\n' ' ' <"$work/rpms")"
(cd "$work/rpm-sh" && rpmlint -c "$root/packaging/rpm/rpmlintrc.toml" ./*.rpm) || fail "rpmlint"
echo "release: doc/recipes.md's version recipe on these packages"
"$root/scripts/lib/in_netns.sh" bash "$root/tests/docs/check_version_recipe.sh" "$root/doc/recipes.md" "$deb" \
  "$rpm_file" "$root" || fail "version recipe"
rpm_files=$(rpm -qlp "$rpm_file" 2>/dev/null)
for file in /usr/bin/txtwalk /usr/share/man/man1/txtwalk.1.gz /usr/share/licenses/txtwalk-$version/LICENSE; do
  grep -qxF "$file" <<<"$rpm_files" || fail "the RPM lacks $file"
done
[[ $(grep -vc '^/usr/lib/\.build-id' <<<"$rpm_files") -eq 4 ]] ||
  fail "the RPM holds more than the program, its manual page and its licence: $rpm_files"
# The library's -devel subpackage.
for file in txtwalk-libs-$version-1.x86_64.rpm txtwalk-devel-$version-1.x86_64.rpm \
  python3-txtwalk-$version-1.noarch.rpm; do
  [[ -f $work/rpm-sh/$file ]] || fail "the RPM block made no $file"
done
mkdir -p "$work/devel-rpm-root"
for package in libs devel; do
  rpm2archive - <"$work/rpm-sh/txtwalk-$package-$version-1.x86_64.rpm" | tar -xz -C "$work/devel-rpm-root" ||
    fail "txtwalk-$package cannot be unpacked"
done
[[ $(rpm -qp --provides "$work/rpm-sh/txtwalk-devel-$version-1.x86_64.rpm" 2>/dev/null) == *txtwalk-static* ]] ||
  fail "txtwalk-devel does not provide txtwalk-static"
bash "$root/tests/packaging/check_dev_package.sh" "$work/devel-rpm-root" "$root" || fail "txtwalk-devel contents"

# A packager's plain build, configured as a plain "dh $@ --buildsystem=cmake" configures it (build
# type None, prefix /usr, nothing of packaging/), with Debian's flags (without the prefix map that
# a dpkg-buildpackage run adds: here the debug data keeps the sources' paths, for debugedit).
mkdir "$work/plain-src"
git -C "$repo" archive --prefix=txtwalk/ HEAD | tar -x -C "$work/plain-src"
src=$work/plain-src/txtwalk
plain=$work/plain
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
  run "$work/plain.configure.log" cmake -S "$src" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
unset DEB_BUILD_MAINT_OPTIONS
run "$work/plain.build.log" ninja -C "$plain"
echo "release: the packager's plain build needs neither GoogleTest nor Google Benchmark"
# By default nothing is embedded that a distribution would have to declare in Built-Using.
readelf -d "$plain/cmd/txtwalk" | grep -q 'NEEDED.*\[libstdc++\.so' ||
  fail "the plain build does not link libstdc++ as a shared library"
bash "$root/tests/packaging/check_install.sh" "$plain" "$src" || fail "the plain build's install"
cp "$plain/cmd/txtwalk" "$work/unstripped"
debugedit -b "$src" -d /usr/src/debug/txtwalk -l "$work/debug-sources" "$work/unstripped"
tr '\0' '\n' <"$work/debug-sources" | grep -v '^obj\|/$' | LC_ALL=C sort -u >"$work/debug-sources.txt"
for file in cmd/main.cpp spf/expansion.cpp spf/dns/transport.cpp; do
  grep -qxF "$file" "$work/debug-sources.txt" || fail "debugedit did not find $file in the debug data"
done
echo "release: debugedit finds $(grep -c '\.\(cpp\|h\)$' "$work/debug-sources.txt") of the project's" \
  "source files in the plain build's binary"

# The address-space sweep on the packaged binary, the one that ships (a coverage or sanitizer
# build skips it), against the test name server from a small build of its own.
run "$work/name-server.configure.log" cmake -S "$src" -B "$work/name-server" -G Ninja -DTXTWALK_NAME_SERVER=ON \
  -DTXTWALK_TESTS=OFF
run "$work/name-server.build.log" ninja -C "$work/name-server" test_name_server
sweep_status=0
"$root/tests/address_space/sweep.sh" "$work/deb-root/usr/bin/txtwalk" \
  "$work/name-server/tests/name_server/test_name_server" >"$work/sweep.log" 2>&1 || sweep_status=$?
if [[ $sweep_status -eq 0 ]]; then
  echo "release: the address-space sweep on the packaged binary: $(tail -n 1 "$work/sweep.log")"
elif [[ $sweep_status -eq 77 ]]; then
  echo "release: the address-space sweep was skipped: $(tail -n 1 "$work/sweep.log")"
else
  cat "$work/sweep.log" >&2
  fail "the address-space sweep on the packaged binary"
fi

if [[ $failures -ne 0 ]]; then
  echo "release: $failures failure(s)" >&2
  exit 1
fi
echo "release: all checks passed"
