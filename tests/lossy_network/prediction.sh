#!/usr/bin/env bash
# The lossy-network cases' prediction: what share of runs fails when every try fails on its own
# with the probabilities of the injected faults, the band that a correct build's count of failing
# runs falls inside, and how well that band tells a lost retry apart.
# Usage: prediction.sh RUNS K K_FAULT KINDS DQ IQ DR RS RD
#   RUNS: R; K: tries per lookup (attempts x servers); K_FAULT: the tries of a lookup that lost a
#   pass; KINDS: one word per lookup of a run, udp, tcp (TCP only) or tc (UDP, truncated, then
#   TCP); DQ IQ DR RS RD: the fault probabilities below.
# Prints "F LO HI F' INSIDE": the failing share, the band LO..HI, the failing share with K_FAULT
# tries, and the probability that a count drawn with F' falls inside the band.
#
# Each rule matches each packet independently with its probability, and
# every try is a fresh socket and a fresh ID, so tries fail independently. A UDP try succeeds when
# the query is neither dropped (probability dq) nor refused (iq, of what dq let through) and the
# reply is not dropped (dr): 1 - q = (1 - dq)(1 - iq)(1 - dr). A TCP try succeeds when neither
# the SYN nor the segment carrying the query is reset (rs, rd): 1 - q = (1 - rs)(1 - rd). A name
# whose UDP reply is truncated needs both: 1 - q = (1 - dq)(1 - iq)(1 - dr)(1 - rs)(1 - rd). No
# fault is "not found", so a lookup goes on through every server of every pass and fails only
# when all of its k = attempts x servers tries fail: q^k. The host name has no dot and resolv.conf
# no search list, so each name is its only candidate. A run fails when one of its lookups fails:
# the share of failing runs is F = 1 - prod over the lookups of (1 - q^k). With R runs the count of
# failing runs is binomial(R, F); the band lo..hi leaves out two tails of exact binomial
# probability at most 1e-9 each, so a correct build falls outside it once in 5e8 runs. A lookup
# that lost a pass (with a single pass: a server) makes k' = k - servers (k - 1) tries; each case
# is sized so that the F' this predicts falls inside the band with probability below 1e-3, which
# is checked before the runs. For nsd_udp: q = 1 - 0.94 * 0.8 * 0.94 = 0.293, k = 4, 31 lookups:
# F = 0.205, 30.8 of 150 runs, band 6..63; a lost pass, k' = 2: F' = 0.938, 140.7 runs, inside
# the band with probability below 1e-60; even one try lost, k = 3: F' = 0.546, 82 runs, 1.3e-3.
set -euo pipefail
[[ $# -eq 9 ]] || { echo "usage: prediction.sh RUNS K K_FAULT KINDS DQ IQ DR RS RD" >&2; exit 2; }

awk -v R="$1" -v k="$2" -v kf="$3" -v kinds="$4" -v dq="$5" -v iq="$6" -v dr="$7" -v rs="$8" \
  -v rd="$9" '
function failing(tries,   i, ok, q) {
  ok = 1
  for (i = 1; i <= n; i++) {
    q = 1 - (kind[i] == "tcp" ? 1 : (1 - dq) * (1 - iq) * (1 - dr)) \
          * (kind[i] == "udp" ? 1 : (1 - rs) * (1 - rd))
    ok *= 1 - q ^ tries
  }
  return 1 - ok
}
# The log of the binomial(R, f) probability of each count, from its neighbour.
function binomial(f,   j) {
  lp[0] = R * log(1 - f)
  for (j = 0; j < R; j++) lp[j + 1] = lp[j] + log((R - j) / (j + 1)) + log(f / (1 - f))
}
BEGIN {
  n = split(kinds, kind, " ")
  f = failing(k)
  ff = failing(kf)
  binomial(f)
  tail = 0; for (lo = 0; tail + exp(lp[lo]) <= 1e-9; lo++) tail += exp(lp[lo])
  tail = 0; for (hi = R; tail + exp(lp[hi]) <= 1e-9; hi--) tail += exp(lp[hi])
  binomial(ff)
  inside = 0; for (j = lo; j <= hi; j++) inside += exp(lp[j])
  printf "%.4f %d %d %.4f %.1e\n", f, lo, hi, ff, inside
}'
