# shellcheck shell=bash
# Sourced by the tests that need what a host may lack (root or user namespaces, a private network
# namespace, a real name server): skip_test REASON ends such a test as skipped, status 77, which
# their ctest entries declare as SKIP_RETURN_CODE, with the reason on standard output. A skip is
# not a pass: scripts/test.sh, which installs and has all of it, sets TXTWALK_NO_SKIP=1, and there
# the same call fails the test.
skip_test() {
  if [[ ${TXTWALK_NO_SKIP:-} == 1 ]]; then
    echo "FAIL: $* (TXTWALK_NO_SKIP=1: nothing may be skipped here)" >&2
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}
