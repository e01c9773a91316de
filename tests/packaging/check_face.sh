#!/usr/bin/env bash
# Checks the library's face as the installed headers declare it. The tree is built with
# TXTWALK_INSTALL_LIBRARY, static and shared (BUILD_SHARED_LIBS), unoptimized for speed, and each
# build is installed into a scratch prefix. Then:
#   - the functions the installed headers declare (face_declarations.py, over clang's dump of
#     them) are all named by face_program.cpp (and face_program_c.c for the C interface), and
#     no name of the C++ face is outside the inline namespace spf::v0;
#   - those programs link against the static and the shared install and run: the library's
#     version is the headers';
#   - the shared library exports exactly those functions (nm -D --defined-only), each in a named
#     version node TXTWALK_SPF_*, none in Base;
#   - the shared install's bin/txtwalk runs from its prefix, and from a copy of it elsewhere,
#     with no LD_LIBRARY_PATH: its RUNPATH is $ORIGIN/../LIBDIR.
# Usage: tests/packaging/check_face.sh SOURCE_DIR [CXX]
set -euo pipefail

usage="usage: check_face.sh SOURCE_DIR [CXX]"
source_dir=$(realpath "${1:?$usage}")
cxx=${2:-g++}
here=$source_dir/tests/packaging
jobs=${TXTWALK_JOBS:-6}
work=$(mktemp -d /tmp/txtwalk-face.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL face: $*" >&2; failures=$((failures + 1)); }
run() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "face: failed: $*" >&2; exit 1; }
}
command -v clang++ >/dev/null || { echo "face: clang++ is not installed (scripts/setup.sh test)" >&2; exit 1; }

for flavour in static shared; do
  shared=OFF
  [[ $flavour == shared ]] && shared=ON
  run "$work/$flavour.log" cmake -S "$source_dir" -B "$work/$flavour-build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" -DTXTWALK_INSTALL_LIBRARY=ON \
    -DBUILD_SHARED_LIBS=$shared
  run "$work/$flavour.log" ninja -C "$work/$flavour-build" -j "$jobs"
  run "$work/$flavour.log" cmake --install "$work/$flavour-build" --prefix "$work/$flavour"
done
include=$work/shared/include
# The library's folder in an install: lib, or lib/MULTIARCH under /usr.
libdir_of() { dirname "$(find "$work/$1" -name 'libtxtwalk-spf.*' | head -n 1)"; }
libdir=$(libdir_of shared)

# What the headers declare, as mangled names, and the same demangled for comparing.
{
  echo '#include <spf/spf.h>'
  echo '#include <txtwalk/spf_c.h>'
} >"$work/face.cpp"
clang++ -std=c++20 -I"$include/txtwalk" -I"$include" -fsyntax-only -Xclang -ast-dump=json \
  -Xclang -ast-dump-filter=spf "$work/face.cpp" >"$work/dump.json"
python3 "$here/face_declarations.py" <"$work/dump.json" >"$work/declared.mangled" ||
  fail "the installed headers declare names outside spf::v0 (above)"
c++filt <"$work/declared.mangled" | LC_ALL=C sort -u >"$work/declared"
[[ -s $work/declared ]] || fail "no function found in the installed headers"

# The programs that name them, built against each install.
strict=(-Wall -Wextra -Wpedantic -Werror)
programs=(face_program.cpp face_program_c.c)
: >"$work/named"
for program in "${programs[@]}"; do
  compiler=("$cxx" -std=c++20)
  # The C compiler of the C++ compiler's family.
  [[ $program == *.c && $cxx == *clang* ]] && compiler=(clang -std=c99)
  [[ $program == *.c && $cxx != *clang* ]] && compiler=(gcc -std=c99)
  run "$work/object.log" "${compiler[@]}" "${strict[@]}" -I"$include/txtwalk" -I"$include" \
    -c "$here/$program" -o "$work/$program.o"
  nm -u "$work/$program.o" | awk '{print $2}' | c++filt |
    grep -E '^(spf::|txtwalk_spf_)' >>"$work/named" || true
  for flavour in static shared; do
    run "$work/link.log" "$cxx" "$work/$program.o" -L"$(libdir_of "$flavour")" -ltxtwalk-spf \
      -Wl,-rpath,"$(libdir_of "$flavour")" \
      -o "$work/$flavour-$program"
    "$work/$flavour-$program" >"$work/run.log" 2>&1 ||
      fail "$program against the $flavour install: $(cat "$work/run.log")"
  done
done
LC_ALL=C sort -u -o "$work/named" "$work/named"
while IFS= read -r name; do
  fail "declared but not named by ${programs[*]}: $name"
done < <(LC_ALL=C comm -23 "$work/declared" "$work/named")

# The shared library's exports: the declared functions, each in a named version node.
so=$(realpath "$libdir/libtxtwalk-spf.so")
nm -D --defined-only "$so" | awk '$2 != "A" {print $3}' >"$work/exports.versioned"
while IFS= read -r symbol; do
  [[ $symbol =~ @@?TXTWALK_SPF_[0-9.]+$ ]] ||
    fail "exported outside a named version node: $(echo "$symbol" | c++filt)"
done <"$work/exports.versioned"
sed 's/@.*//' "$work/exports.versioned" | c++filt | LC_ALL=C sort -u >"$work/exports"
while IFS= read -r name; do
  fail "exported but declared by no installed header: $name"
done < <(LC_ALL=C comm -13 "$work/declared" "$work/exports")
while IFS= read -r name; do
  fail "declared but not exported: $name"
done < <(LC_ALL=C comm -23 "$work/declared" "$work/exports")

# The shared install's command, from its prefix and from a copy elsewhere.
runpath=$(readelf -d "$work/shared/bin/txtwalk" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ $runpath == "\$ORIGIN/../$(realpath --relative-to="$work/shared" "$libdir")" ]] ||
  fail "the shared build's bin/txtwalk has RUNPATH '$runpath'"
cp -a "$work/shared" "$work/moved"
for prefix in "$work/shared" "$work/moved"; do
  usage=$(env -u LD_LIBRARY_PATH "$prefix/bin/txtwalk" 2>&1) || true
  [[ $usage == "Usage: txtwalk <domain>" ]] ||
    fail "the shared install's bin/txtwalk in $(basename "$prefix") printed '$usage'"
done

[[ $failures -eq 0 ]] || { echo "face: $failures failure(s)" >&2; exit 1; }
echo "face: $(wc -l <"$work/declared") functions declared, named by ${programs[*]}, linked static" \
  "and shared; $(basename "$so") exports exactly them in $(sed 's/.*@@*//' "$work/exports.versioned" |
  LC_ALL=C sort -u | paste -sd ' '); the shared bin/txtwalk runs from its prefix (RUNPATH $runpath)"
