#!/usr/bin/env bash
# Peak memory of the packaged txtwalk at its address budgets. The shapes are the end-to-end test
# EndToEnd.PeakMemoryStaysWithin128MiBAtTheBudgets (tests/e2e), which runs each against the test
# name server inside a private network namespace and fails when one goes past 128 MiB or prints
# other than the zone gives; here it runs on the binary the package holds, and its figures are
# printed as a Markdown table:
#   wide       512 policies of 1953 distinct /32 terms of 18 bytes, all included by one: 999,936
#              addresses, just under the count budget; the list is printed.
#   handed-up  606 policies of 1650 terms of 33 digits, a list of 999,900 handed up to one that
#              already holds an address; then one visit too many for the count budget.
#   long       a chain of includes whose leaf holds one ip4: term of 60,000 digits, reached 1024
#              times: only the 32 MiB text budget stops it, at the 560th visit.
#
# Usage: scripts/lib/memory_bounds.sh [TXTWALK E2E_TESTS]
#   Without arguments it installs what is missing (scripts/setup.sh test), builds the binary the
#   package holds (scripts/lib/shipped_binary.sh, in build-memory) and the end-to-end tests
#   (build-memory-tests), and measures with those.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [[ $# -eq 0 ]]; then
  "$root/scripts/setup.sh" test >&2
  txtwalk=$("$root/scripts/lib/shipped_binary.sh" "$root/build-memory")
  cmake -S "$root" -B "$root/build-memory-tests" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTXTWALK_TESTS=ON >&2
  ninja -C "$root/build-memory-tests" e2e_tests >&2
  e2e_tests=$root/build-memory-tests/tests/e2e/e2e_tests
else
  txtwalk=${1:?usage: scripts/lib/memory_bounds.sh [TXTWALK E2E_TESTS]}
  e2e_tests=${2:?usage: scripts/lib/memory_bounds.sh [TXTWALK E2E_TESTS]}
fi

status=0
figures=$(TXTWALK_MEASURED_BINARY=$(realpath "$txtwalk") "$root/scripts/lib/in_netns.sh" \
  "$e2e_tests" --gtest_filter=EndToEnd.PeakMemoryStaysWithin128MiBAtTheBudgets) || status=$?
echo "| case | status | output lines | output bytes | lookups (TCP) | seconds | peak RSS KiB |"
echo "|---|---|---|---|---|---|---|"
awk '$1 == "[" && $2 == "peak" && $3 == "RSS" && $4 == "]" {
  for (i = 6; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  printf "| %s | %s | %s | %s | %s (%s) | %s | %s |\n", $5, v["status"], v["lines"], v["bytes"],
    v["udp"], v["tcp"], v["seconds"], v["kib"]
}' <<<"$figures"
if [[ $status -ne 0 ]]; then
  printf '%s\n' "$figures" >&2
  echo "memory_bounds.sh: the end-to-end test failed on $txtwalk" >&2
fi
exit "$status"
