#!/usr/bin/env bash
# Builds and runs every test: g++ and clang builds, the whole suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and each fuzz target for a bounded time.
# Usage: scripts/test.sh [FUZZ_SECONDS]   (default 60 per target; 0 skips the fuzz runs)
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-60}
jobs=$(nproc)

bash scripts/setup.sh

step() { printf '\n==== %s ====\n' "$*"; }

# Our checking builds: tests on, warnings are errors, the standard library's assertions trap.
developer=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTXTWALK_DEVELOPER=ON -DTXTWALK_TESTS=ON)

configure_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "${developer[@]}" "$@" >/dev/null
  ninja -C "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

step "clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

step "g++ build and tests"
configure_and_test build-gcc -DCMAKE_CXX_COMPILER=g++ -DTXTWALK_BENCH=ON

step "clang build and tests"
configure_and_test build-clang -DCMAKE_CXX_COMPILER=clang++

step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  configure_and_test build-asan -DCMAKE_CXX_COMPILER=clang++ -DTXTWALK_SANITIZE=ON

if [[ $fuzz_seconds -gt 0 && -f fuzz/run_all.sh ]]; then
  step "fuzz targets, ${fuzz_seconds}s each"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTXTWALK_FUZZ=ON \
    -DTXTWALK_DEVELOPER=ON -DTXTWALK_TESTS=OFF >/dev/null
  ninja -C build-fuzz
  bash fuzz/run_all.sh build-fuzz "$fuzz_seconds"
fi

step "all tests passed"
