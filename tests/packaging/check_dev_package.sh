#!/usr/bin/env bash
# Checks an unpacked development package of the library (libtxtwalk-spf-dev, txtwalk-devel):
# its files are the headers under usr/include/txtwalk, the static library, the CMake package and
# the pkg-config file, and nothing else but its documentation; examples/minimal builds against
# it through find_package (CMAKE_PREFIX_PATH) and through pkg-config (PKG_CONFIG_PATH), and the
# program it gives prints the usage line.
# Usage: tests/packaging/check_dev_package.sh ROOT SOURCE_DIR   (ROOT: the unpacked package)
set -euo pipefail

usage="usage: check_dev_package.sh ROOT SOURCE_DIR"
root=$(realpath "${1:?$usage}")
source_dir=$(realpath "${2:?$usage}")
work=$(mktemp -d /tmp/txtwalk-dev-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL dev package: $*" >&2; failures=$((failures + 1)); }

(cd "$root" && find . \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort) >"$work/files"
grep -vE '^/usr/include/txtwalk/spf/.+\.h$|^/usr/lib[^/]*(/[^/]+-linux-gnu)?/(libtxtwalk-spf\.a|cmake/txtwalk/txtwalk[A-Za-z-]*\.cmake|pkgconfig/txtwalk-spf\.pc)$|^/usr/share/(doc|licenses)/' \
  "$work/files" >"$work/unexpected" || true
[[ ! -s $work/unexpected ]] || fail "files a development package should not hold: $(tr '\n' ' ' <"$work/unexpected")"
for pattern in '/usr/include/txtwalk/spf/spf\.h$' '/usr/include/txtwalk/spf/version\.h$' \
  '/libtxtwalk-spf\.a$' '/cmake/txtwalk/txtwalkConfig\.cmake$' \
  '/cmake/txtwalk/txtwalkConfigVersion\.cmake$' '/pkgconfig/txtwalk-spf\.pc$'; do
  grep -qE "$pattern" "$work/files" || fail "no file matching $pattern"
done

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
for program in "$work/cmake/minimal" "$work/minimal-pkg-config"; do
  [[ -x $program && $("$program") == "Usage: minimal <domain>" ]] || fail "$program does not run"
done

[[ $failures -eq 0 ]] || { echo "dev package: $failures failure(s)" >&2; exit 1; }
echo "dev package: $(grep -c '\.h$' "$work/files") headers, the static library, the CMake and" \
  "pkg-config files; examples/minimal builds through both"
