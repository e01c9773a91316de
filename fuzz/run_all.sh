#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a copy of its seed corpus and fails on any finding.
# Usage: fuzz/run_all.sh BUILD_DIR SECONDS
# BUILD_DIR is a build configured with -DTXTWALK_FUZZ=ON and clang. Prints, per target, the number
# of executions and the coverage (libFuzzer's final "cov:") it reached; a crash, leak, time-out or
# broken invariant leaves its input in the work folder, which is then kept and named.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
# The one list of targets is fuzz/CMakeLists.txt's, which CMake writes into the build tree.
list="$build/fuzz/targets.txt"
if [[ ! -s $list ]]; then
  echo "$0: no $list (configure $build with -DTXTWALK_FUZZ=ON and clang)" >&2
  exit 2
fi
mapfile -t targets <"$list"

work=$(mktemp -d /tmp/txtwalk-fuzz.XXXXXX)
keep=0
trap '[[ $keep -eq 1 ]] || rm -rf "$work"' EXIT

status=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  if [[ ! -x $binary ]]; then
    echo "$target: not built in $build (configure with -DTXTWALK_FUZZ=ON and clang)" >&2
    exit 2
  fi
  corpus="$work/$target/corpus"
  artifacts="$work/$target/artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp "$here/corpus/$target/"* "$corpus/"
  log="$work/$target/log"
  set +e
  # -timeout: one input taking a second is a hang; -rss_limit_mb bounds memory per process.
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
  findings=$(find "$artifacts" -type f | wc -l)
  printf '%-18s execs %-10s cov %-6s ft %-6s corpus %s\n' "$target" "${execs:-?}" "${cov:-?}" \
    "${ft:-?}" "$(find "$corpus" -type f | wc -l)"
  if [[ $rc -ne 0 || $findings -ne 0 ]]; then
    echo "$target: FAILED (exit $rc, $findings finding(s)); log and inputs in $work/$target" >&2
    tail -n 40 "$log" >&2
    keep=1
    status=1
  fi
done
exit $status
