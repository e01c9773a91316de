#!/usr/bin/env bash
# txtwalk on a faulty network: inside a private namespace, iptables on loopback drops a random
# share of the UDP queries and replies, answers some queries with ICMP port-unreachable and resets
# some TCP connections, while txtwalk expands one policy many times, against NSD or against the
# test name server.
# Usage: scripts/in_netns.sh tests/lossy_network/run_lossy.sh CASE TXTWALK TEST_NAME_SERVER
#
# Every run must print either exactly the policy's list or one error line for a domain of the
# policy, naming the last server, with a reason that one of the injected faults gives; it must end
# within attempts x servers x timeout per lookup it made (twice that for a name that goes on to
# TCP); and all runs together must take the timeout once per dropped packet, no less and not much
# more. The share of failing runs must match what the retry rules predict.
#
# The prediction. Each rule below matches each packet independently with its probability, and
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

here=$(cd "$(dirname "$0")" && pwd)
usage="usage: run_lossy.sh nsd_udp|nsd_tcp|server_tc TXTWALK TEST_NAME_SERVER"
case_name=${1:?$usage}
txtwalk=${2:?$usage}
name_server=${3:?$usage}

# The cases. server: nsd, or test (one test name server per address); servers: how many
# nameserver lines (127.0.0.1, .2, .3); options: resolv.conf options besides timeout:1 and
# attempts:; tc: the names whose UDP reply is truncated (test name server only); runs: R; the
# fault probabilities dq, iq, dr, rs, rd as above.
options="" tc=""
case $case_name in
  nsd_udp)   server=nsd  servers=2 attempts=2 runs=150 dq=0.06 iq=0.2 dr=0.06 rs=0    rd=0 ;;
  nsd_tcp)   server=nsd  servers=1 attempts=3 runs=200 dq=0    iq=0   dr=0    rs=0.15 rd=0.1
             options=use-vc ;;
  # A query segment reset leaves the test name server a connection it holds for 30 s, and it
  # holds at most 64: rd stays small here, about 20 such connections on the first server.
  server_tc) server=test servers=3 attempts=1 runs=200 dq=0.05 iq=0.1 dr=0.05 rs=0.2  rd=0.04
             tc=t7 ;;
  *) echo "lossy_network: unknown case '$case_name' ($usage)" >&2; exit 1 ;;
esac
timeout_s=1
parallel=32
slack=1

# The policy: t0 includes t1 .. t7. Each visit of a policy reads its record three times (for its
# redirects, for its includes, for its own terms), and listing the includes reads each of them
# once more; nothing is cached. So the lookups are, in order: t0, t0, t1 .. t7, t0, then t1 three
# times, ..., t7 three times: 31 lookups. (The test name server's log checks the order.)
zone=lossy.test
record0="v=spf1 ip4:192.0.2.0"
expected=192.0.2.0
for i in 1 2 3 4 5 6 7; do
  record0+=" include:t$i.$zone"
  expected+=$'\n'192.0.2.$i
done
records=("t0 $record0 -all")
for i in 1 2 3 4 5 6 7; do records+=("t$i v=spf1 ip4:192.0.2.$i -all"); done
order=(t0 t0 t1 t2 t3 t4 t5 t6 t7 t0)
for i in 1 2 3 4 5 6 7; do order+=("t$i" "t$i" "t$i"); done

require() {
  command -v "$1" >/dev/null && return
  echo "lossy_network: '$1' is not installed (apt-get install $2)" >&2
  exit 1
}
require iptables iptables
[[ $server == test ]] || require nsd nsd
[[ -x $txtwalk && -x $name_server ]] || { echo "lossy_network: $usage" >&2; exit 1; }

# Servers bind port 53, resolv.conf is replaced and iptables rules are set: only in a namespace of
# our own.
source "$here/../../scripts/servers.sh"
require_private_namespace "lossy_network"
hostname lossy

work=$(mktemp -d /tmp/txtwalk-lossy.XXXXXX)
cleanup() {
  servers_stop_all
  rm -rf "$work"
}
trap cleanup EXIT

addresses=()
for ((i = 1; i <= servers; i++)); do addresses+=("127.0.0.$i"); done

if [[ $server == nsd ]]; then
  {
    printf '$ORIGIN %s.\n$TTL 300\n' "$zone"
    printf '@ SOA ns hostmaster 1 3600 900 604800 300\n@ NS ns\nns A 127.0.0.1\n'
    for entry in "${records[@]}"; do printf '%s TXT "%s"\n' "${entry%% *}" "${entry#* }"; done
  } >"$work/zone"
  {
    echo "server:"
    for address in "${addresses[@]}"; do echo "  ip-address: $address@53"; done
    # A query segment reset on its way leaves NSD an idle connection: it lets it go after 1 s.
    cat <<EOF
  do-ip6: no
  server-count: 1
  tcp-count: 800
  tcp-timeout: 1
  username: ""
  chroot: ""
  database: ""
  zonelistfile: "$work/zone.list"
  xfrdfile: "$work/xfrd.state"
  xfrdir: "$work"
  pidfile: "$work/nsd.pid"
  logfile: "$work/nsd.log"
remote-control:
  control-enable: no
zone:
  name: $zone
  zonefile: "$work/zone"
EOF
  } >"$work/nsd.conf"
  # Bounded like the test name servers: it ends by itself if this script is killed.
  server_start "$work/nsd.out" timeout 280 nsd -d -c "$work/nsd.conf"
else
  for entry in "${records[@]}"; do
    name=${entry%% *}
    [[ " $tc " == *" $name "* ]] && printf 'name %s.%s udp\n  flags aa tc\n' "$name" "$zone"
    printf 'name %s.%s\n  txt "%s"\n' "$name" "$zone" "${entry#* }"
  done >"$work/scenario"
  for address in "${addresses[@]}"; do
    server_start "$work/server-$address.out" "$name_server" --listen "$address:53" \
      --scenario "$work/scenario" --log "$work/server-$address.log" \
      --ready-file "$work/ready-$address" --max-seconds 280
    server_wait lossy_network 10 "$work/server-$address.out" server_ready_file "$work/ready-$address"
  done
fi

resolv_conf() { # SERVERS ATTEMPTS
  local address
  for address in $1; do echo "nameserver $address"; done
  echo "options timeout:$timeout_s attempts:$2 $options"
}
resolv_conf "${addresses[0]}" 1 >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf

# Before any fault: each server alone gives the whole list (waiting at most 10 s for each).
for address in "${addresses[@]}"; do
  resolv_conf "$address" 1 >"$work/resolv.conf"
  for try in $(seq 100); do
    got=$(timeout 10 "$txtwalk" "t0.$zone" 2>&1) && [[ $got == "$expected" ]] && break
    if [[ $try == 100 ]]; then
      echo "lossy_network [$case_name]: $address does not serve the policy: ${got:0:300}" >&2
      tail -n 20 "$work"/*.out >&2 || true
      exit 1
    fi
    sleep 0.1
  done
  if [[ $server == test ]]; then
    logged=$(grep '^udp ' "$work/server-$address.log" | sed -E 's/.* q=([^.]*)\..*/\1/' | tr '\n' ' ')
    if [[ $logged != "${order[*]} " ]]; then
      echo "lossy_network [$case_name]: lookups '$logged', expected '${order[*]}'" >&2
      exit 1
    fi
  fi
done
resolv_conf "${addresses[*]}" "$attempts" >"$work/resolv.conf"

# The prediction (see the top): F, the band, and F' for a pass (or a server) fewer with its
# chance of falling inside the band.
k=$((attempts * servers))
k_fault=$((attempts > 1 ? (attempts - 1) * servers : servers - 1))
kinds=()
for name in "${order[@]}"; do
  if [[ $options == *use-vc* ]]; then
    kinds+=(tcp)
  elif [[ " $tc " == *" $name "* ]]; then
    kinds+=(tc)
  else
    kinds+=(udp)
  fi
done
read -r share lo hi share_fault fault_inside < <(
  awk -v R="$runs" -v k="$k" -v kf="$k_fault" -v kinds="${kinds[*]}" \
    -v dq="$dq" -v iq="$iq" -v dr="$dr" -v rs="$rs" -v rd="$rd" '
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
    }')
mean=$(awk -v f="$share" -v R="$runs" 'BEGIN { printf "%.1f", f * R }')
prediction="$runs runs; failing share predicted $share ($mean runs), band $lo..$hi; with $k_fault"
prediction+=" tries per lookup instead of $k: $share_fault, inside the band with probability $fault_inside"
if awk -v p="$fault_inside" 'BEGIN { exit !(p >= 1e-3) }'; then
  echo "lossy_network [$case_name]: the case does not tell a lost retry apart: $prediction" >&2
  exit 1
fi

# The faults, on loopback's way in: a query dropped there is lost silently (dropped on its way out
# it would fail the send at once), and a REJECT answers its sender.
add_fault() { # PROBABILITY MATCH... -j TARGET...: the statistic match goes before the target.
  local p=$1 match=()
  shift
  while [[ $1 != -j ]]; do
    match+=("$1")
    shift
  done
  [[ $p == 0 ]] ||
    iptables -w -A INPUT -i lo "${match[@]}" -m statistic --mode random --probability "$p" "$@"
}
add_fault "$dq" -p udp --dport 53 -j DROP
add_fault "$iq" -p udp --dport 53 -j REJECT --reject-with icmp-port-unreachable
add_fault "$dr" -p udp --sport 53 -j DROP
add_fault "$rs" -p tcp --dport 53 --syn -j REJECT --reject-with tcp-reset
add_fault "$rd" -p tcp --dport 53 --tcp-flags PSH PSH -j REJECT --reject-with tcp-reset
# Loopback is exempt from the per-host ICMP limit; lift the global one too (this namespace's),
# so that every refused query gets its ICMP reply.
{ echo 0 >/proc/sys/net/ipv4/icmp_ratemask; } 2>/dev/null || true

# The longest a lookup of each name may take, and for a run that ends at a name the sum over
# the lookups up to that name's last one.
declare -A bound_at
total=0
for name in "${order[@]}"; do
  per=$((attempts * servers * timeout_s))
  [[ " $tc " == *" $name "* ]] && per=$((per * 2))
  total=$((total + per))
  bound_at[$name.$zone]=$total
done

one_run() { # I: status, start and end time, output and standard error, in files named after I.
  local status=0 begin=$EPOCHREALTIME
  timeout $((total + 10)) "$txtwalk" "t0.$zone" >"$work/run.$1.out" 2>"$work/run.$1.err" || status=$?
  echo "$status $begin $EPOCHREALTIME" >"$work/run.$1.meta"
}
# In a subshell, where the servers are not children: its wait is for the runs alone.
(
  running=0
  for ((i = 0; i < runs; i++)); do
    one_run "$i" &
    if ((++running >= parallel)); then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
)

# The texts each fault gives on the last try: the last server of the last pass.
local_re='127\.0\.0\.1:[0-9]+'
server_re="${addresses[-1]//./\\.}:53"
reasons=()
[[ $dq == 0 && $dr == 0 ]] || reasons+=("read udp $local_re->$server_re: i/o timeout")
[[ $iq == 0 ]] || reasons+=("read udp $local_re->$server_re: read: connection refused")
[[ $rs == 0 ]] || reasons+=("dial tcp $server_re: connect: connection refused")
[[ $rd == 0 ]] || reasons+=("read tcp $local_re->$server_re: read: connection reset by peer")
reason_re=$(IFS='|' && echo "${reasons[*]}")
domain_re='t[0-7]\.lossy\.test'
error_re="^Error: error looking up TXT records for ($domain_re): "
error_re+="lookup ($domain_re) on $server_re: ($reason_re)\$"

printf '%s\n' "$expected" >"$work/expected"
failures=0 problems=0 slowest=0 spent=0
declare -A seen
problem() {
  problems=$((problems + 1))
  ((problems > 10)) || echo "FAIL [$case_name] $*" >&2
}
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

# The counters: every rule matched, or the case tests less than it says. Every dropped packet
# costs one try its whole timeout, and nothing else waits: all runs together took the timeout
# times the drops, and, where the runs mostly wait rather than work (any drops at all), at most
# 0.3 s per run more.
drops=0
counters=""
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
