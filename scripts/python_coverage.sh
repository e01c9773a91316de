#!/usr/bin/env bash
# Line and branch coverage of the Python module (python/txtwalk) in a coverage build, whose ctest
# runs measured the module's tests with python3-coverage (tests/python/CMakeLists.txt): the runs'
# data combined, reported, and held at the floor. The sibling of scripts/coverage.sh, which holds
# the C++ code.
# Usage: scripts/python_coverage.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: scripts/python_coverage.sh BUILD_DIR}")
python=${TXTWALK_PYTHON:-/usr/bin/python3}
data=$build/tests/python/coverage

# Lines and branches together, as coverage.py counts them: every one, for a module this small.
floor=100

shopt -s nullglob
runs=("$data"/.coverage.*)
if [[ ${#runs[@]} -eq 0 ]]; then
  echo "python_coverage.sh: no measured runs in $data (is $build a coverage build, its tests run?)" >&2
  exit 1
fi
"$python" -m coverage combine --quiet --data-file="$data/.coverage" "${runs[@]}"
"$python" -m coverage report --data-file="$data/.coverage" --show-missing --fail-under="$floor"
