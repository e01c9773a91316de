#!/usr/bin/env bash
# txtwalk on a faulty network: inside a private namespace, iptables on loopback drops a random
# share of the UDP queries and replies, answers some queries with ICMP port-unreachable and resets
# some TCP connections, while txtwalk expands one policy many times, against NSD or against the
# test name server.
# Usage: scripts/lib/in_netns.sh tests/lossy_network/run_lossy.sh CASE TXTWALK TEST_NAME_SERVER
#
# Every run must print either exactly the policy's list or one error line for a domain of the
# policy, naming the last server, with a reason that one of the injected faults gives; it must end
# within attempts x servers x timeout per lookup it made (twice that for a name that goes on to
# TCP); and all runs together must take the timeout once per dropped packet, no less and not much
# more. The share of failing runs must match what the retry rules predict: prediction.sh works it
# out, checks.sh holds the checks of the runs.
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
  source "$(dirname "$0")/../../scripts/lib/skip.sh"
  skip_test "lossy_network: '$1' is not installed (apt-get install $2)"
}
require iptables iptables
[[ $server == test ]] || require nsd nsd
[[ -x $txtwalk && -x $name_server ]] || { echo "lossy_network: $usage" >&2; exit 1; }

# Servers bind port 53, resolv.conf is replaced and iptables rules are set: only in a namespace of
# our own.
source "$here/../../scripts/lib/servers.sh"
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
  mkdir -p "$work/zones"
  {
    printf '$ORIGIN %s.\n$TTL 300\n' "$zone"
    printf '@ SOA ns hostmaster 1 3600 900 604800 300\n@ NS ns\nns A 127.0.0.1\n'
    for entry in "${records[@]}"; do printf '%s TXT "%s"\n' "${entry%% *}" "${entry#* }"; done
  } >"$work/zones/$zone.zone"
  # A query segment reset on its way leaves NSD an idle connection: it lets it go after 1 s.
  # Bounded like the test name servers: it ends by itself if this script is killed.
  nsd_settings=$'  tcp-count: 800\n  tcp-timeout: 1' nsd_max_seconds=280 \
    nsd_start "$work" "${addresses[*]}" 53 "$work/zones" "$zone"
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
private_resolv_conf lossy_network "$work/resolv.conf"

# Before any fault: each server alone gives the whole list (waiting at most 10 s for each).
for address in "${addresses[@]}"; do
  resolv_conf "$address" 1 >"$work/resolv.conf"
  for try in $(seq 100); do
    got=$(timeout 10 "$txtwalk" "t0.$zone" 2>&1) && [[ $got == "$expected" ]] && break
    if [[ $try == 100 ]]; then
      echo "lossy_network [$case_name]: $address does not serve the policy: ${got:0:300}" >&2
      tail -n 20 "$work"/*.out "$work"/nsd/*.log >&2 || true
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

# The prediction (prediction.sh): F, the band, and F' for a pass (or a server) fewer with its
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
  "$here/prediction.sh" "$runs" "$k" "$k_fault" "${kinds[*]}" "$dq" "$iq" "$dr" "$rs" "$rd")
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

source "$here/checks.sh"
check_runs
check_counters
report
