# Sourced by run_lossy.sh after the runs: the checks of what they printed, how long they took and
# what the fault rules matched, and the report. They read run_lossy.sh's settings (the case, the
# fault probabilities, the addresses, the expected list, the time bounds, the band) and its work
# folder, and count what fails in $problems.
#
#   check_runs       every run: exactly the list, or one error line of an injected fault for a
#                    domain of the policy naming the last server, within the time its lookups may
#                    take; counts the failing runs in $failures.
#   check_counters   every fault rule matched; the drops account for the time all runs took; the
#                    failing runs fall inside the band.
#   report           prints the prediction, the outcome and the counters; exits 1 on any problem.

failures=0 problems=0 slowest=0 spent=0 drops=0 counters=""
declare -A seen
problem() {
  problems=$((problems + 1))
  ((problems > 10)) || echo "FAIL [$case_name] $*" >&2
}

check_runs() {
  # The texts each fault gives on the last try: the last server of the last pass.
  local local_re server_re reason_re domain_re error_re reasons=()
  local i status begin end out seconds bound reason
  local_re='127\.0\.0\.1:[0-9]+'
  server_re="${addresses[-1]//./\\.}:53"
  [[ $dq == 0 && $dr == 0 ]] || reasons+=("read udp $local_re->$server_re: i/o timeout")
  [[ $iq == 0 ]] || reasons+=("read udp $local_re->$server_re: read: connection refused")
  [[ $rs == 0 ]] || reasons+=("dial tcp $server_re: connect: connection refused")
  [[ $rd == 0 ]] || reasons+=("read tcp $local_re->$server_re: read: connection reset by peer")
  reason_re=$(IFS='|' && echo "${reasons[*]}")
  domain_re='t[0-7]\.lossy\.test'
  error_re="^Error: error looking up TXT records for ($domain_re): "
  error_re+="lookup ($domain_re) on $server_re: ($reason_re)\$"

  printf '%s\n' "$expected" >"$work/expected"
  for ((i = 0; i < runs; i++)); do
    read -r status begin end <"$work/run.$i.meta"
    out=$(<"$work/run.$i.out")
    seconds=$(awk -v b="$begin" -v e="$end" 'BEGIN { printf "%.3f", e - b }')
    read -r spent slowest < <(awk -v s="$seconds" -v t="$spent" -v m="$slowest" \
      'BEGIN { printf "%.3f %.3f\n", t + s, (s > m ? s : m) }')
    bound=$total
    if [[ -s $work/run.$i.err ]]; then
      problem "run $i wrote to standard error: $(head -c 300 "$work/run.$i.err")"
      continue
    elif [[ $status == 0 ]]; then
      if ! cmp -s "$work/run.$i.out" "$work/expected"; then
        problem "run $i: status 0 with another list: ${out:0:300}"
        continue
      fi
    elif [[ $status == 1 ]]; then
      failures=$((failures + 1))
      # One line: the file holds it and its newline, nothing more.
      if ! [[ $(wc -c <"$work/run.$i.out") == $((${#out} + 1)) && $out =~ $error_re &&
        ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]]; then
        problem "run $i: not one error line of the injected faults: ${out:0:300}"
        continue
      fi
      bound=${bound_at[${BASH_REMATCH[1]}]}
      reason=${BASH_REMATCH[3]}
      [[ $reason =~ ^read\ (udp|tcp)\ ([^-]*)- ]] && reason=${reason/${BASH_REMATCH[2]}/LOCAL}
      seen[$reason]=$((${seen[$reason]:-0} + 1))
    else
      problem "run $i: exit status $status: ${out:0:300}"
      continue
    fi
    if awk -v s="$seconds" -v b="$bound" -v slack="$slack" 'BEGIN { exit !(s > b + slack) }'; then
      problem "run $i took ${seconds}s, more than the ${bound}s its lookups may take: ${out:0:300}"
    fi
  done
}

check_counters() {
  # The counters: every rule matched, or the case tests less than it says. Every dropped packet
  # costs one try its whole timeout, and nothing else waits: all runs together took the timeout
  # times the drops, and, where the runs mostly wait rather than work (any drops at all), at most
  # 0.3 s per run more.
  local packets target match
  while read -r packets target match; do
    ((packets > 0)) || problem "the rule '$target $match' never matched"
    [[ $target != DROP ]] || drops=$((drops + packets))
    counters+="  $packets x $target $match"$'\n'
  done < <(iptables -w -L INPUT -v -n -x |
    awk 'NR > 2 { m = ""; for (i = 4; i <= NF; i++) m = m " " $i; print $1, $3, m }')
  if awk -v s="$spent" -v d="$drops" -v t="$timeout_s" -v R="$runs" \
    'BEGIN { exit !(s < d * t || (d > 0 && s > d * t + 0.3 * R)) }'; then
    problem "the runs took ${spent}s together, for $drops dropped packets of ${timeout_s}s each"
  fi
  ((failures >= lo && failures <= hi)) || problem "$failures failing runs, outside the band $lo..$hi"
}

report() {
  echo "lossy_network [$case_name]: $prediction"
  echo "lossy_network [$case_name]: $failures runs failed; slowest ${slowest}s (bound ${total}s);" \
    "${spent}s in all for $drops dropped packets"
  for reason in "${!seen[@]}"; do echo "  ${seen[$reason]} x $reason"; done | sort -rn
  echo "lossy_network [$case_name]: packets matched by the fault rules:"
  printf '%s' "$counters"
  if ((problems != 0)); then
    echo "lossy_network [$case_name]: $problems problem(s)" >&2
    exit 1
  fi
  echo "lossy_network [$case_name]: passed"
}
