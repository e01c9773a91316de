#!/usr/bin/env bash
# Checks the library as another program gets it. The tree is built with TXTWALK_INSTALL_LIBRARY,
# static and then shared (BUILD_SHARED_LIBS), and each build is installed into a scratch prefix
# (cmake --install --prefix, away from the configured one, so the package files must not name
# it). Then, for each prefix:
#   - every installed header compiles on its own, so none includes a header left out;
#   - the C header, <txtwalk/spf_c.h>, compiles as C99 too (and as C++ with the others), and
#     the C interface's manual pages are under share/man/man3;
#   - examples/minimal and examples/cached_lookup build against it twice, as outside projects:
#     through find_package(txtwalk CONFIG) with CMAKE_PREFIX_PATH, and through
#     pkg-config txtwalk-spf with PKG_CONFIG_PATH, warnings as errors; so does examples/c, the C
#     program, as C99 (its pkg-config build with the C compiler alone, static too); the README's
#     C++ and C examples ("The library") through pkg-config;
#   - the shared library has its SONAME, the examples need it by that name, and it exports the
#     public functions and class of spf:: and nothing else (no spf::dns, no std:: copies);
#   - inside a private namespace, against the test name server serving the demo zone, every
#     example prints byte for byte what the installed txtwalk prints, with its exit status, for
#     names that expand and names that fail; and sends as many queries as txtwalk, or, with the
#     cache of examples/cached_lookup, one for each name (4 for the demo zone, not 19).
# Exits 77 (skipped) after the build checks when no private namespace can be made.
# Usage: tests/packaging/check_consumers.sh SOURCE_DIR TEST_NAME_SERVER [CXX]
set -euo pipefail

usage="usage: check_consumers.sh SOURCE_DIR TEST_NAME_SERVER [CXX]"
source_dir=$(realpath "${1:?$usage}")
name_server=$(realpath "${2:?$usage}")
cxx=${3:-g++}
# The C compiler of its family, for the C program.
cc=gcc
[[ $cxx != *clang* ]] || cc=clang
jobs=${TXTWALK_JOBS:-6}
flavours=(static shared)
examples=(minimal cached_lookup)
c_examples=(c)
# The names the examples and the command are compared on: the demo zone's, and two that fail.
domains=(demo.example a.example c.example nosuch.example "")

if [[ ${4:-} == --inside ]]; then
  work=$5
  source "$source_dir/scripts/lib/servers.sh"
  require_private_namespace consumers
  trap servers_stop_all EXIT
  private_resolv_conf consumers "$work/resolv.conf"
  hostname txtwalk-consumers # no dot: no search list
  server_start "$work/server.log" "$name_server" --listen 127.0.0.1:53 \
    --scenario "$source_dir/demo/demo.scenario" --log "$work/queries.log" --ready-file "$work/ready" \
    --max-seconds 120
  server_wait consumers 10 "$work/server.log" server_ready_file "$work/ready"
  failures=0
  queries() { wc -l <"$work/queries.log"; }
  for flavour in "${flavours[@]}"; do
    prefix=$work/$flavour-prefix
    libdir=$(dirname "$(find "$prefix" -name 'libtxtwalk-spf.*' | head -n 1)")
    for domain in "${domains[@]}"; do
      status=0
      before=$(queries)
      LD_LIBRARY_PATH=$libdir "$prefix/bin/txtwalk" "$domain" >"$work/expected" || status=$?
      sent=$(($(queries) - before))
      # What the cache saves: each name is asked once, not at every visit.
      distinct=$(tail -n "$sent" "$work/queries.log" | sed 's/.* q=\([^ ]*\) .*/\1/' | sort -u | wc -l)
      [[ $domain != demo.example ]] || demo_queries="$sent queries, $distinct with the cache"
      [[ $domain != demo.example || $(wc -l <"$work/expected") -eq 5 ]] ||
        { echo "FAIL consumers: txtwalk demo.example printed $(cat "$work/expected")" >&2; exit 1; }
      for program in "$work/programs/$flavour"/*; do
        got=0
        before=$(queries)
        LD_LIBRARY_PATH=$libdir "$program" "$domain" >"$work/got" || got=$?
        want=$sent
        [[ $program != */cached_lookup-* ]] || want=$distinct
        if [[ $(($(queries) - before)) != "$want" ]]; then
          echo "FAIL consumers: $(basename "$program") '$domain' sent $(($(queries) - before)) queries, not $want" >&2
          failures=$((failures + 1))
        fi
        if ! cmp -s "$work/expected" "$work/got" || [[ $got != "$status" ]]; then
          echo "FAIL consumers: $(basename "$program") '$domain' (status $got) differs from txtwalk (status $status):" >&2
          diff "$work/expected" "$work/got" >&2 || true
          failures=$((failures + 1))
        fi
      done
    done
    echo "consumers: $flavour: $(ls "$work/programs/$flavour" | tr '\n' ' ')print what txtwalk prints for ${#domains[@]} names (demo.example: $demo_queries)"
  done
  exit $((failures > 0))
fi

work=$(mktemp -d /tmp/txtwalk-consumers.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL consumers: $*" >&2; failures=$((failures + 1)); }
# run LOG COMMAND...: the command's output goes to LOG, shown when it fails.
run() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "consumers: failed: $*" >&2; exit 1; }
}
strict=(-Wall -Wextra -Wpedantic -Werror)
strict_c=(-std=c99 -Wall -Wextra -pedantic -Werror)
# The README's example, built through pkg-config beside the examples.
source "$source_dir/tests/docs/doc_checks.sh"
doc_block "$source_dir/README.md" "library example" >"$work/readme_example.cpp"
doc_block "$source_dir/README.md" "C library example" >"$work/readme_example.c"

for flavour in "${flavours[@]}"; do
  build=$work/$flavour-build
  prefix=$work/$flavour-prefix
  shared=OFF
  [[ $flavour == shared ]] && shared=ON
  run "$build.log" cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DTXTWALK_INSTALL_LIBRARY=ON -DBUILD_SHARED_LIBS=$shared -DTXTWALK_TESTS=OFF
  run "$build.log" ninja -C "$build" -j "$jobs"
  run "$build.log" cmake --install "$build" --prefix "$prefix"
  include=$prefix/include/txtwalk
  [[ -f $include/spf/spf.h && -f $include/spf/version.h ]] || fail "$flavour: no spf/spf.h or spf/version.h under include/txtwalk"
  while IFS= read -r header; do
    echo "#include <${header#"$include/"}>" | "$cxx" -std=c++20 "${strict[@]}" -I"$include" -x c++ -fsyntax-only - ||
      fail "$flavour: ${header#"$include/"} does not compile on its own from the installed headers"
  done < <(find "$include" -name '*.h' | LC_ALL=C sort)
  [[ -f $include/../txtwalk/spf_c.h ]] && echo '#include <txtwalk/spf_c.h>' |
    "$cc" "${strict_c[@]}" -I"$include/.." -x c -fsyntax-only - ||
    fail "$flavour: txtwalk/spf_c.h is not installed under include/, or does not compile as C99"
  echo "consumers: $flavour: $(find "$include" -name '*.h' | wc -l) installed headers, each compiles on its own"
  # The C interface's manual pages, each as written.
  for page in "$source_dir"/doc/man3/*.3; do
    cmp -s "$page" "$prefix/share/man/man3/$(basename "$page")" ||
      fail "$flavour: share/man/man3/$(basename "$page") is missing or differs from doc/man3/"
  done

  mkdir -p "$work/programs/$flavour"
  for example in "${examples[@]}"; do
    out=$work/$flavour-$example
    run "$out.log" cmake -S "$source_dir/examples/$example" -B "$out" -G Ninja \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="${strict[*]}"
    run "$out.log" cmake --build "$out"
    cp "$out/$example" "$work/programs/$flavour/$example-cmake"
    pc=$(dirname "$(find "$prefix" -name txtwalk-spf.pc)")
    # shellcheck disable=SC2046  # pkg-config's words, as a build line takes them
    run "$out.pc.log" "$cxx" -std=c++20 "${strict[@]}" "$source_dir/examples/$example/main.cpp" \
      $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs txtwalk-spf) -o "$work/programs/$flavour/$example-pkg-config"
  done
  for example in "${c_examples[@]}"; do
    out=$work/$flavour-$example
    run "$out.log" cmake -S "$source_dir/examples/$example" -B "$out" -G Ninja \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_FLAGS="${strict_c[*]}"
    run "$out.log" cmake --build "$out"
    cp "$out/minimal_c" "$work/programs/$flavour/$example-cmake"
    # shellcheck disable=SC2046
    run "$out.pc.log" "$cc" "${strict_c[@]}" "$source_dir/examples/$example/main.c" \
      $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs txtwalk-spf) -o "$work/programs/$flavour/$example-pkg-config"
  done
  # shellcheck disable=SC2046
  run "$work/$flavour-readme.log" "$cxx" -std=c++20 "${strict[@]}" "$work/readme_example.cpp" \
    $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs txtwalk-spf) -o "$work/programs/$flavour/readme-example"
  # shellcheck disable=SC2046
  run "$work/$flavour-readme-c.log" "$cc" "${strict_c[@]}" "$work/readme_example.c" \
    $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs txtwalk-spf) -o "$work/programs/$flavour/readme-example-c"
  echo "consumers: $flavour: ${examples[*]} ${c_examples[*]} built through find_package and through pkg-config," \
    "the README's C++ and C examples through pkg-config"
done

# The shared library: its SONAME, needed by that name, and its exports.
so=$(find "$work/shared-prefix" -name 'libtxtwalk-spf.so.*.*.*')
soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname =~ ^libtxtwalk-spf\.so\.[0-9]+(\.[0-9]+)?$ ]] || fail "the shared library's SONAME is '$soname'"
[[ -L $(dirname "$so")/$soname ]] || fail "no link $soname beside $(basename "$so")"
for program in "$work/programs/shared"/*; do
  readelf -d "$program" | grep -qF "Shared library: [$soname]" || fail "$(basename "$program") does not need $soname"
done
nm -D --defined-only "$so" | awk '$2 != "A" {print $3}' | c++filt >"$work/exports"
grep -Ev '^(spf::v0::|txtwalk_spf_)' "$work/exports" >"$work/foreign" || true
[[ ! -s $work/foreign ]] || fail "the shared library exports names outside spf::v0:: and txtwalk_spf_: $(head -n 5 "$work/foreign")"
grep -E '^spf::(dns|detail)::|^spf::\(anonymous' "$work/exports" >"$work/internal" || true
[[ ! -s $work/internal ]] || fail "the shared library exports internals: $(head -n 5 "$work/internal")"
for name in getSPFRecord collectSpfRecordDetails collectAllItemsRecursively getAllSpfIPs \
  SpfResolver::SpfResolver SpfResolver::getAllSpfIPs; do
  grep -q "^spf::v0::$name(" "$work/exports" || fail "the shared library does not export spf::$name"
done
echo "consumers: $(basename "$so"), SONAME $soname, exports $(wc -l <"$work/exports") symbols, all public spf::"

[[ $failures -eq 0 ]] || { echo "consumers: $failures failure(s)" >&2; exit 1; }
if ! "$source_dir/scripts/lib/in_netns.sh" true 2>"$work/netns.log"; then
  echo "SKIPPED consumers: the run against the demo zone needs a private network namespace: $(cat "$work/netns.log")"
  exit 77
fi
"$source_dir/scripts/lib/in_netns.sh" "$0" "$source_dir" "$name_server" "$cxx" --inside "$work"
echo "consumers: all checks passed"
