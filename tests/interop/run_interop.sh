#!/usr/bin/env bash
# Runs txtwalk against a real name server from the distribution, inside a private namespace.
# Usage: scripts/lib/in_netns.sh tests/interop/run_interop.sh SERVER TXTWALK
#   SERVER is nsd (authoritative, answering txtwalk itself), unbound (a recursive resolver that
#   reaches NSD through stub zones) or dnsmasq (a forwarder to NSD).
#
# NSD serves the committed zones from zones/. The server under test listens on 127.0.0.1:53,
# the only name server in the resolv.conf that is bind-mounted over /etc/resolv.conf here;
# behind a resolver NSD listens on 127.0.0.2:5300. For every name in the zones the test checks
# txtwalk against dig asking the same server, and against the expected output in expected/,
# first over UDP (with fallback to TCP on truncation) and then over TCP alone. Then it stops
# the server under test and checks the error lines for a server that is not there.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
server=${1:?usage: run_interop.sh nsd|unbound|dnsmasq TXTWALK}
txtwalk=${2:?usage: run_interop.sh nsd|unbound|dnsmasq TXTWALK}
[[ -x $txtwalk ]] || { echo "interop: $txtwalk is not an executable" >&2; exit 1; }

# A missing server skips the test (scripts/lib/skip.sh): it must not pass by testing nothing.
source "$here/../../scripts/lib/skip.sh"
require() {
  command -v "$1" >/dev/null || skip_test "interop: '$1' is not installed (apt-get install $2)"
}
require nsd nsd
require dig bind9-dnsutils
case $server in
  nsd) ;;
  unbound) require unbound unbound ;;
  dnsmasq) require dnsmasq dnsmasq ;;
  *) echo "interop: unknown server '$server'" >&2; exit 1 ;;
esac

# Servers bind to 127.0.0.1:53 and /etc/resolv.conf is replaced below: both only in a namespace
# of our own, never on the host.
source "$here/../../scripts/lib/servers.sh"
require_private_namespace "interop"
# A host name without a dot leaves the search list empty, so "name.example" is the only candidate.
hostname interop

work=$(mktemp -d /tmp/txtwalk-interop.XXXXXX)
trap 'servers_stop_all; rm -rf "$work"' EXIT

if [[ $server == nsd ]]; then
  nsd_addr=127.0.0.1 nsd_port=53
else
  nsd_addr=127.0.0.2 nsd_port=5300
fi
nsd_start "$work" "$nsd_addr" "$nsd_port" "$here/zones" example test
pid_nsd=$server_pid

case $server in
  nsd)
    pid_under_test=$pid_nsd
    ;;
  unbound)
    mkdir -p "$work/unbound"
    cat >"$work/unbound/unbound.conf" <<EOF
server:
  interface: 127.0.0.1@53
  do-ip6: no
  do-daemonize: no
  username: ""
  chroot: ""
  directory: "$work/unbound"
  pidfile: "$work/unbound/unbound.pid"
  logfile: "$work/unbound/unbound.log"
  use-syslog: no
  access-control: 127.0.0.0/8 allow
  do-not-query-localhost: no
  module-config: "iterator"
  # "test." is one of the default local zones (RFC 6761); here NSD serves it.
  local-zone: "test." nodefault
  # Answered with REFUSED by unbound itself.
  local-zone: "refused.example." refuse
remote-control:
  control-enable: no
stub-zone:
  name: "example."
  stub-addr: $nsd_addr@$nsd_port
stub-zone:
  name: "test."
  stub-addr: $nsd_addr@$nsd_port
EOF
    server_start "$work/unbound/stdout.log" unbound -d -c "$work/unbound/unbound.conf"
    pid_under_test=$server_pid
    server_wait unbound 10 "$work/unbound/stdout.log" server_answers 127.0.0.1 53 example
    ;;
  dnsmasq)
    cat >"$work/dnsmasq.conf" <<EOF
port=53
listen-address=127.0.0.1
bind-interfaces
no-resolv
no-hosts
no-poll
# Empty: keep the user and group it starts with (root of the namespace, perhaps mapped).
user=
group=
pid-file=$work/dnsmasq.pid
log-facility=$work/dnsmasq.log
log-queries
server=/example/$nsd_addr#$nsd_port
server=/test/$nsd_addr#$nsd_port
EOF
    server_start "$work/dnsmasq.stdout" dnsmasq --keep-in-foreground --conf-file="$work/dnsmasq.conf"
    pid_under_test=$server_pid
    server_wait dnsmasq 10 "$work/dnsmasq.log" server_answers 127.0.0.1 53 example
    ;;
esac

private_resolv_conf interop "$work/resolv.conf"
use_resolv_conf() { # OPTIONS...: rewrites the bind-mounted file in place.
  printf 'nameserver 127.0.0.1\noptions %s\n' "$*" >"$work/resolv.conf"
}

failures=0
fail() {
  echo "FAIL [$server${transport:+, $transport}] $*" >&2
  failures=$((failures + 1))
}

# Splits the expected files into one file per block: $work/expected/N.out, and a list of
# "N STATUS NAME" lines in $work/expected/index.
mkdir -p "$work/expected"
LC_ALL=C awk -v dir="$work/expected" '
  /^#/ { next }
  /^== / { n++; out = dir "/" n ".out"; printf "" > out; print n, $3, $2 > (dir "/index"); next }
  { print > out }
' "$here"/expected/example.txt "$here"/expected/test.txt "$here/expected/errors-$server.txt"

# run_tool NAME: runs txtwalk once; leaves stdout in $work/got.out and the status in $status.
run_tool() {
  status=0
  timeout 60 "$txtwalk" "$1" >"$work/got.out" 2>"$work/got.err" || status=$?
  if [[ -s $work/got.err ]]; then
    fail "$1: txtwalk wrote to standard error: $(head -c 300 "$work/got.err")"
  fi
}

check_expected() {
  local n expected_status name
  while read -r n expected_status name; do
    run_tool "$name"
    if [[ $status != "$expected_status" ]]; then
      fail "$name: exit status $status, expected $expected_status"
    fi
    if ! cmp -s "$work/got.out" "$work/expected/$n.out"; then
      fail "$name: output differs from the expected file:
$(diff -u --label expected --label txtwalk "$work/expected/$n.out" "$work/got.out" | head -20)"
    fi
  done <"$work/expected/index"
}

# Joined texts of the TXT records in dig's +short output: character-strings are concatenated,
# \DDD and \X escapes decoded; other lines (CNAME targets) are skipped.
joined_texts() {
  LC_ALL=C awk '
    /^"/ {
      out = ""; quoted = 0
      for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (!quoted) { if (c == "\"") quoted = 1; continue }
        if (c == "\"") { quoted = 0; continue }
        if (c == "\\") {
          digits = substr($0, i + 1, 3)
          if (digits ~ /^[0-9][0-9][0-9]$/) { out = out sprintf("%c", digits + 0); i += 3 }
          else { out = out substr($0, i + 1, 1); i++ }
          continue
        }
        out = out c
      }
      print out
    }'
}
spf_record() { LC_ALL=C awk 'substr($0, 1, 6) == "v=spf1" { print; exit }'; }
ip4_values() {
  LC_ALL=C awk '{ s = $0; while (match(s, /ip4:[0-9.\/]+/)) { print substr(s, RSTART + 4, RLENGTH - 4); s = substr(s, RSTART + RLENGTH) } }'
}
dig_spf() { # ADDR PORT NAME
  dig @"$1" -p "$2" +time=2 +tries=1 +short "$3" TXT | joined_texts | spf_record
}

# Every name that holds a TXT record or an alias, as the authoritative server lists them.
zone_names() {
  local zone
  for zone in example test; do
    dig @"$nsd_addr" -p "$nsd_port" +time=2 +tries=1 +onesoa +nocmd +nocomments +nostats AXFR "$zone" |
      awk '$4 == "TXT" || $4 == "CNAME" { sub(/\.$/, "", $1); print $1 }' | uniq
  done
}

# For every name in the zones: the record dig gets through the server under test equals the one
# the authoritative server holds, the expected file covers the name, and txtwalk's first lines
# are the ip4 values of the record dig shows (a policy's own terms come before its targets').
check_against_dig() {
  local name record
  zone_names >"$work/names"
  [[ -s $work/names ]] || fail "no names transferred from the authoritative server"
  while read -r name; do
    record=$(dig_spf 127.0.0.1 53 "$name")
    if [[ $record != "$(dig_spf "$nsd_addr" "$nsd_port" "$name")" ]]; then
      fail "$name: dig sees a different SPF record through $server than at the authoritative server"
    fi
    if ! awk -v name="$name" '$3 == name { found = 1 } END { exit !found }' "$work/expected/index"; then
      fail "$name: no block in the expected files"
    fi
    run_tool "$name"
    if [[ -n $record && $status == 0 ]]; then
      printf '%s\n' "$record" | ip4_values >"$work/dig.ip4"
      if ! head -n "$(wc -l <"$work/dig.ip4")" "$work/got.out" | cmp -s - "$work/dig.ip4"; then
        fail "$name: txtwalk's first lines are not the ip4 values of the record dig shows: ${record:0:120}"
      fi
    fi
  done <"$work/names"
}

# The fallback to TCP is only tested if the server really truncates the UDP reply.
for name in big.example long.example; do
  flags=$(dig @127.0.0.1 +bufsize=1232 +ignore +time=2 +tries=1 "$name" TXT | grep '^;; flags:')
  [[ $flags == *" tc"* ]] || fail "$name: $server did not truncate a reply over 1232 bytes ($flags)"
done

transport=udp
use_resolv_conf timeout:2 attempts:1
check_against_dig
check_expected

transport=tcp
use_resolv_conf timeout:2 attempts:1 use-vc
check_expected

# With the server under test gone, nothing listens on 127.0.0.1:53 and the kernel refuses.
server_stop "$pid_under_test"
transport=
prefix='Error: error looking up TXT records for demo\.example: lookup demo\.example on 127\.0\.0\.1:53: '
unreachable=(
  "timeout:2 attempts:1|${prefix}read udp 127\.0\.0\.1:[0-9]+->127\.0\.0\.1:53: read: connection refused"
  "timeout:2 attempts:1 use-vc|${prefix}dial tcp 127\.0\.0\.1:53: connect: connection refused"
)
for case in "${unreachable[@]}"; do
  use_resolv_conf "${case%%|*}"
  run_tool demo.example
  [[ $status == 1 ]] || fail "unreachable server (${case%%|*}): exit status $status, expected 1"
  if [[ $(wc -l <"$work/got.out") != 1 ]] || ! grep -Eqx "${case#*|}" "$work/got.out"; then
    fail "unreachable server (${case%%|*}): got: $(cat "$work/got.out")"
  fi
done

if [[ $failures -ne 0 ]]; then
  echo "interop [$server]: $failures failure(s)" >&2
  exit 1
fi
echo "interop [$server]: $(wc -l <"$work/names") names checked against dig and" \
  "$(wc -l <"$work/expected/index") against the expected output over UDP and TCP: all passed"
