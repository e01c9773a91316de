#!/usr/bin/env bash
# Runs the Python module's tests (python/tests) with PYTHON, from inside the private namespace
# (scripts/lib/in_netns.sh); ctest's environment names the library, the command and the test name
# server (tests/python/CMakeLists.txt). With a COVERAGE_DIR (not "-") the run is measured, its
# data left in that folder for scripts/python_coverage.sh. TXTWALK_PRELOAD, when set, is
# preloaded into the interpreter (the sanitizers' runtime).
# Usage: tests/python/run_pytest.sh PYTHON COVERAGE_DIR|- PYTEST_ARG...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/lib/skip.sh"
python=$1 coverage_dir=$2
shift 2

"$python" -c 'import pytest' 2>/dev/null || skip_test "no pytest for $python (Debian: python3-pytest)"
measure=()
if [[ $coverage_dir != - ]]; then
  "$python" -c 'import coverage' 2>/dev/null ||
    skip_test "no coverage for $python (Debian: python3-coverage)"
  mkdir -p "$coverage_dir"
  measure=(-m coverage run --branch --parallel-mode --data-file="$coverage_dir/.coverage"
    --source="$root/python/txtwalk")
fi

# The module from the source tree, no byte code written into it, no cache folder beside it.
export PYTHONPATH=$root/python PYTHONDONTWRITEBYTECODE=1
preload=()
[[ -z ${TXTWALK_PRELOAD:-} ]] || preload=(env "LD_PRELOAD=$TXTWALK_PRELOAD")
cd "$root/python"
exec "${preload[@]}" "$python" "${measure[@]}" -m pytest -q -p no:cacheprovider tests "$@"
