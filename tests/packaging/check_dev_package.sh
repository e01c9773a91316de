#!/usr/bin/env bash
# Checks an unpacked development package of the library (libtxtwalk-spf-dev, txtwalk-devel),
# unpacked with the runtime package beside it (libtxtwalk-spf0, txtwalk-libs): its files are the
# headers under usr/include/txtwalk, the link to the shared library, the static library, the
# CMake package, the pkg-config file, the section-3 manual pages and the examples, and the
# runtime's shared library, and nothing else but documentation; examples/minimal builds against
# them through find_package (CMAKE_PREFIX_PATH) and through pkg-config (PKG_CONFIG_PATH), linked
# to the shared library by its SONAME, and the program it gives prints the usage line.
# Usage: tests/packaging/check_dev_package.sh ROOT SOURCE_DIR   (ROOT: the unpacked packages)
set -euo pipefail

usage="usage: check_dev_package.sh ROOT SOURCE_DIR"
root=$(realpath "${1:?$usage}")
source_dir=$(realpath "${2:?$usage}")
work=$(mktemp -d /tmp/txtwalk-dev-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL dev package: $*" >&2; failures=$((failures + 1)); }

(cd "$root" && find . \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort) >"$work/files"
grep -vE '^/usr/include/txtwalk/(spf/.+\.h|spf_c\.h)$|^/usr/lib[^/]*(/[^/]+-linux-gnu)?/(libtxtwalk-spf\.a|libtxtwalk-spf\.so(\.[0-9]+)*|cmake/txtwalk/txtwalk[A-Za-z-]*\.cmake|pkgconfig/txtwalk-spf\.pc)$|^/usr/share/man/man3/txtwalk_spf[a-z_]*\.3(\.gz)?$|^/usr/share/(doc|licenses)/|^/usr/lib/debug/' \
  "$work/files" >"$work/unexpected" || true
[[ ! -s $work/unexpected ]] || fail "files a development package should not hold: $(tr '\n' ' ' <"$work/unexpected")"
for pattern in '/usr/include/txtwalk/spf/spf\.h$' '/usr/include/txtwalk/spf/version\.h$' \
  '/usr/include/txtwalk/spf_c\.h$' '/libtxtwalk-spf\.a$' '/libtxtwalk-spf\.so$' '/libtxtwalk-spf\.so\.0$' \
  '/usr/share/doc/[^/]+/examples/minimal/main\.cpp$' '/cmake/txtwalk/txtwalkConfig\.cmake$' \
  '/cmake/txtwalk/txtwalkConfigVersion\.cmake$' '/pkgconfig/txtwalk-spf\.pc$'; do
  grep -qE "$pattern" "$work/files" || fail "no file matching $pattern"
done

# The CMake package is the shared build's: find_package gives the shared library.
grep -q 'add_library(txtwalk::spf SHARED IMPORTED)' "$(find "$root" -name txtwalkTargets.cmake | head -n 1)" ||
  fail "the CMake package's txtwalk::spf is not the shared library"
! grep -q '^Libs: .*-lstdc++' "$(find "$root" -name txtwalk-spf.pc | head -n 1)" ||
  fail "txtwalk-spf.pc is the static build's (the C++ runtime in Libs, not Libs.private)"

# Debian's CMake does not look under lib64 (an RPM's libdir), which a Fedora CMake does: there
# the package's folder is named.
config=$(dirname "$(find "$root" -name txtwalkConfig.cmake | head -n 1)")
found_by=(-DCMAKE_PREFIX_PATH="$root/usr")
[[ $config != */lib64/* ]] || found_by+=(-Dtxtwalk_DIR="$config")
if ! { cmake -S "$source_dir/examples/minimal" -B "$work/cmake" -G Ninja "${found_by[@]}" &&
  cmake --build "$work/cmake"; } >"$work/cmake.log" 2>&1; then
  cat "$work/cmake.log" >&2
  fail "examples/minimal does not build through find_package"
fi
pc=$(dirname "$(find "$root" -name txtwalk-spf.pc | head -n 1)")
# shellcheck disable=SC2046  # pkg-config's words, as a build line takes them
g++ -std=c++20 "$source_dir/examples/minimal/main.cpp" \
  $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs txtwalk-spf) -o "$work/minimal-pkg-config" ||
  fail "examples/minimal does not build through pkg-config"
libdir=$(dirname "$(find "$root" -name 'libtxtwalk-spf.so.0' | head -n 1)")
for program in "$work/cmake/minimal" "$work/minimal-pkg-config"; do
  readelf -d "$program" | grep -qF 'Shared library: [libtxtwalk-spf.so.0]' ||
    fail "$(basename "$program") is not linked to libtxtwalk-spf.so.0"
  [[ -x $program && $(LD_LIBRARY_PATH=$libdir "$program") == "Usage: minimal <domain>" ]] ||
    fail "$program does not run"
done

[[ $failures -eq 0 ]] || { echo "dev package: $failures failure(s)" >&2; exit 1; }
echo "dev package: $(grep -c '\.h$' "$work/files") headers, the shared and static libraries, the CMake" \
  "and pkg-config files, $(grep -c '/man3/' "$work/files") section-3 pages, the examples;" \
  "examples/minimal builds through both, linked to libtxtwalk-spf.so.0"
