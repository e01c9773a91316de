#!/usr/bin/env bash
# Builds and runs every test: a g++ coverage build (line and branch coverage held by
# scripts/coverage.sh) and a clang build, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threads test under ThreadSanitizer, each fuzz target for a
# bounded time, the release checks (the .deb and the RPMs built twice each with dpkg-buildpackage
# and rpmbuild and compared, lintian, rpmlint, hardening-check, a packager's plain build) and
# clang-tidy over the product's sources.
# Usage: scripts/test.sh [FUZZ_SECONDS]   (default 60 per target; 0 skips the fuzz runs)
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-60}
jobs=$(nproc)

# CI installs first and says so (.ci/run); everyone else gets the set-up here.
[[ ${TXTWALK_SETUP_DONE:-} == 1 ]] || bash scripts/setup.sh test
# With the set-up done, as root, no test may skip for a missing server or namespace (scripts/lib/skip.sh).
export TXTWALK_NO_SKIP=1

step() { printf '\n==== %s ====\n' "$*"; }

# Our checking builds: tests on, warnings are errors, the standard library's assertions trap.
developer=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTXTWALK_DEVELOPER=ON -DTXTWALK_TESTS=ON)

# ctest in two passes: every suite but the timing-bounded ones side by side, then those (label
# "timing") in a pass of their own, so that no bound is met beside a flood of other suites. EXCLUDE,
# when given, holds labels (a|b|c) that neither pass runs.
run_tests() { # DIR [EXCLUDE]
  local dir=$1 exclude=${2:-} others=()
  [[ -z $exclude ]] || others=(-LE "^($exclude)\$")
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 \
    -LE "^(timing${exclude:+|$exclude})\$"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 -L '^timing$' "${others[@]}"
}

# The suites that test the binary against its surroundings (real name servers, a lossy network,
# the manual page and the README's recipes, the install layout) and the host after set-up run
# once, in the g++ coverage build; the clang and sanitizer builds leave them out.
once_only='interop|faults|docs|packaging|host'

configure_and_test() { # DIR EXCLUDE CMAKE_ARG...
  local dir=$1 exclude=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja "${developer[@]}" "$@" >/dev/null
  ninja -C "$dir"
  run_tests "$dir" "$exclude"
}

# The C++ sources: git's list in a checkout, else every file outside the build folders.
cpp_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h'
  else
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print0
  fi
}

step "clang-format"
cpp_sources | xargs -0 clang-format --dry-run -Werror

# The g++ pass is the coverage pass: every suite, -O0 with gcov's counters, the benchmarks
# compiled too; scripts/coverage.sh then holds the figures. A fresh folder, so that no counts of
# an earlier run are added in. g++'s optimised build, whose warnings differ, compiles the
# product alone.
step "g++ coverage build and tests"
rm -rf build-coverage
configure_and_test build-coverage "" -DCMAKE_CXX_COMPILER=g++ -DTXTWALK_BENCH=ON \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS=--coverage
bash scripts/coverage.sh build-coverage
bash scripts/python_coverage.sh build-coverage

step "g++ optimised build of the product"
cmake -S . -B build-gcc -G Ninja "${developer[@]}" -DTXTWALK_TESTS=OFF -DTXTWALK_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
ninja -C build-gcc

step "clang build and tests"
# The Python module's tests (label python) run in the coverage build and the sanitizer build.
configure_and_test build-clang "$once_only|python" -DCMAKE_CXX_COMPILER=clang++

step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
# The Python module's tests among them: the interpreter loads the instrumented library with the
# sanitizers' runtime preloaded, and their own ASAN_OPTIONS (tests/python/CMakeLists.txt).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  configure_and_test build-asan "$once_only" -DCMAKE_CXX_COMPILER=clang++ -DTXTWALK_SANITIZE=ON

step "ThreadSanitizer build: the threads test alone"
# Only what that test needs is built, and only it runs: resolvers in two threads at once.
cmake -S . -B build-tsan -G Ninja "${developer[@]}" -DCMAKE_CXX_COMPILER=clang++ -DTXTWALK_TSAN=ON \
  >/dev/null
ninja -C build-tsan threads_tests test_name_server
ctest --test-dir build-tsan --output-on-failure -L '^threads$'

if [[ $fuzz_seconds -gt 0 && -f fuzz/run_all.sh ]]; then
  step "fuzz targets, ${fuzz_seconds}s each"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTXTWALK_FUZZ=ON \
    -DTXTWALK_DEVELOPER=ON -DTXTWALK_TESTS=OFF >/dev/null
  ninja -C build-fuzz
  bash fuzz/run_all.sh build-fuzz "$fuzz_seconds"
fi

step "release: dpkg-buildpackage, rpmbuild, lintian, rpmlint, hardening-check, a packager's build"
bash scripts/check_release.sh

step "clang-tidy on spf/ and cmd/"
bash scripts/tidy.sh build-clang

step "all tests passed"
