#!/usr/bin/env bash
# Checks what a user or a distribution gets from this tree: the plain build needs no test or
# benchmark library, the Debian package is lintian-clean, the RPM has no rpmlint error, and two
# builds of the same sources in two different directories give byte-identical packages.
# Usage: scripts/check_release.sh [WORK_DIR]   (default: a new folder under /tmp, removed after)
#
# The sources are the tree's files (git's tracked and untracked-but-not-ignored ones, or every
# file but build folders when there is no git), copied twice. SOURCE_DATE_EPOCH is the last
# commit's time unless set; without git, the newest source file's time.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for tool in cmake ninja cpack dpkg-deb lintian rpmbuild rpmlint rpm; do
  command -v "$tool" >/dev/null || { echo "release: '$tool' is not installed (scripts/setup.sh)" >&2; exit 1; }
done
if [[ -n ${1:-} ]]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/txtwalk-release.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list_sources() { git -C "$root" ls-files -z --cached --others --exclude-standard; }
  : "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct)}"
else
  list_sources() { (cd "$root" && find . -path './build*' -prune -o -type f -print0); }
  : "${SOURCE_DATE_EPOCH:=$(cd "$root" && find . -path './build*' -prune -o -type f -printf '%T@\n' |
    sort -n | tail -n 1 | cut -d. -f1)}"
fi
export SOURCE_DATE_EPOCH

# build NAME DIR CMAKE_ARGS...: copies the sources to DIR/NAME, builds them there as a user would
# and writes both packages to DIR/NAME/build/out.
build() {
  local src=$2/$1
  mkdir -p "$src"
  (cd "$root" && list_sources | xargs -0 cp --parents -t "$src")
  shift 2
  cmake -S "$src" -B "$src/build" -G Ninja "$@" >"$src/configure.log" 2>&1 ||
    { cat "$src/configure.log" >&2; exit 1; }
  ninja -C "$src/build" >"$src/build.log" 2>&1 || { cat "$src/build.log" >&2; exit 1; }
  for generator in DEB RPM; do
    (cd "$src/build" && cpack -G "$generator" -B "$src/build/out") >"$src/cpack.log" 2>&1 ||
      { cat "$src/cpack.log" >&2; exit 1; }
  done
}

failures=0
fail() { echo "FAIL release: $*" >&2; failures=$((failures + 1)); }

# The first build as on a machine without GoogleTest and Google Benchmark; the second, deeper
# and with another name, plain.
build txtwalk "$work/a" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
echo "release: the plain build needs neither GoogleTest nor Google Benchmark"
build src "$work/b/other-place"
a=$work/a/txtwalk/build/out
b=$work/b/other-place/src/build/out

debs=("$a"/txtwalk_*.deb)
rpms=("$a"/txtwalk-*.rpm)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} && ${#rpms[@]} -eq 1 && -f ${rpms[0]} ]] ||
  { echo "release: no single .deb and .rpm in $a" >&2; exit 1; }
deb=${debs[0]}
rpm=${rpms[0]}

for package in "$deb" "$rpm"; do
  if cmp -s "$package" "$b/$(basename "$package")"; then
    echo "release: $(basename "$package") is byte-identical from both trees" \
      "(sha256 $(sha256sum "$package" | cut -c1-16))"
  else
    fail "$(basename "$package") differs between the two trees (kept in $work)"
    trap - EXIT
  fi
done

echo "release: lintian $(basename "$deb")"
lintian --fail-on error,warning --display-info --show-overrides "$deb" || fail "lintian"

# rpmlint exits non-zero on errors only; warnings are listed.
echo "release: rpmlint $(basename "$rpm")"
rpmlint -c "$root/packaging/rpmlintrc.toml" "$rpm" 2>&1 | grep -v '^$' || fail "rpmlint"
rpm_files=$(rpm -qlp "$rpm" 2>/dev/null)
grep -qx /usr/bin/txtwalk <<<"$rpm_files" || fail "the RPM lacks /usr/bin/txtwalk"

if [[ $failures -ne 0 ]]; then
  echo "release: $failures failure(s)" >&2
  exit 1
fi
echo "release: all checks passed"
