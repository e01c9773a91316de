#!/usr/bin/env bash
# Runs clang-tidy with the checked-in .clang-tidy over the product's sources (spf/, cmd/), using
# the compile_commands.json of a build configured with clang. Fails on any finding.
# Usage: scripts/tidy.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: scripts/tidy.sh BUILD_DIR}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[[ -f $build/compile_commands.json ]] ||
  { echo "tidy.sh: no compile_commands.json in $build (configure it with CMake first)" >&2; exit 2; }
tidy=$(command -v clang-tidy-14 || command -v clang-tidy) ||
  { echo "tidy.sh: clang-tidy is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# One translation unit per process, as many at once as there are CPUs; the headers of spf/ and
# cmd/ are checked through them (HeaderFilterRegex).
status=0
find "$root/spf" "$root/cmd" -name '*.cpp' -print0 | sort -z |
  xargs -0 -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1 ||
  status=$?
# A header's finding is reported once per unit that includes it: print each once.
findings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" | sed "s|^$root/||" | sort -u || true)
if [[ $status -ne 0 || -n $findings ]]; then
  if [[ -n $findings ]]; then
    printf '%s\n' "$findings" >&2
    echo "tidy.sh: $(wc -l <<<"$findings") finding(s)" >&2
  else
    cat "$log" >&2
  fi
  exit 1
fi
echo "tidy.sh: spf/ and cmd/ are clean"
