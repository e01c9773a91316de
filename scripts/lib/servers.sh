# Sourced by the scripts that run name servers inside a private namespace (scripts/lib/in_netns.sh):
# the demo, the benchmarks, the interop tests, the manual page check. One home for pointing
# /etc/resolv.conf at loopback, and for starting a server, waiting until it is ready and stopping
# it again.
#
#   private_resolv_conf NAME FILE   writes "nameserver 127.0.0.1" to FILE and bind-mounts FILE over
#                                   /etc/resolv.conf; refuses (NAME in the message) outside a
#                                   private namespace. Rewrite FILE to change the settings.
#   server_start LOG COMMAND...     runs COMMAND in the background in a process group of its own,
#                                   output to LOG (/dev/null if empty); its id is left in
#                                   $server_pid and remembered for servers_stop_all.
#   server_wait NAME SECONDS LOG CHECK...
#                                   runs CHECK every 0.05 s until it succeeds; exits with a message
#                                   and LOG when the server ended or SECONDS went by first.
#   server_ready_file FILE          a CHECK: FILE exists (servers that write a ready file).
#   server_answers ADDR PORT ZONE   a CHECK: the server answers an SOA query for ZONE.
#   server_stop PID                 ends PID's process group: TERM, KILL after 5 s; reaps it.
#   servers_stop_all                stops every server started here (for an EXIT trap).
#   nsd_start WORK ADDRS PORT ZONES_DIR ZONE...
#                                   writes WORK/nsd/nsd.conf, the one NSD configuration, serving
#                                   ZONES_DIR/ZONE.zone for each ZONE on each of ADDRS (one
#                                   address or several, blank-separated) at PORT (zone transfers
#                                   allowed from loopback), starts NSD and waits until it answers
#                                   for the first ZONE on the first address.
#                                   $nsd_server_count sets its server processes (default 1);
#                                   $nsd_settings holds more lines for its server: section;
#                                   $nsd_max_seconds, when set, ends it after that long;
#                                   $nsd_rate_limit=stock leaves response rate limiting as NSD
#                                   ships it (otherwise it is off).

source "$(dirname "${BASH_SOURCE[0]}")/netns_guard.sh"

private_resolv_conf() {
  require_private_namespace "$1"
  printf 'nameserver 127.0.0.1\n' >"$2"
  mount --bind "$2" /etc/resolv.conf
}

server_pids=()
server_start() {
  local log=${1:-/dev/null}
  shift
  setsid "$@" >"$log" 2>&1 &
  server_pid=$!
  server_pids+=("$server_pid")
}

server_wait() {
  local name=$1 seconds=$2 log=$3 tries i
  shift 3
  tries=$((seconds * 20))
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "$name: the server ended before it was ready${log:+; $log says:}" >&2
      [[ -n $log && -f $log ]] && tail -n 20 "$log" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "$name: the server was not ready after $seconds s${log:+; $log says:}" >&2
  [[ -n $log && -f $log ]] && tail -n 20 "$log" >&2
  exit 1
}

server_ready_file() { [[ -e $1 ]]; }

server_answers() {
  [[ -n $(dig @"$1" -p "$2" +time=1 +tries=1 +short SOA "$3" 2>/dev/null) ]]
}

server_stop() {
  local pid=$1
  if kill -TERM -- "-$pid" 2>/dev/null; then
    for _ in $(seq 50); do
      kill -0 -- "-$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

servers_stop_all() {
  local pid
  for pid in "${server_pids[@]}"; do server_stop "$pid"; done
  server_pids=()
}

nsd_start() {
  local work=$1 addrs=$2 port=$3 zones=$4 zone addr bounded=()
  shift 4
  mkdir -p "$work/nsd"
  {
    echo "server:"
    for addr in $addrs; do echo "  ip-address: $addr@$port"; done
    [[ -z ${nsd_settings:-} ]] || printf '%s\n' "$nsd_settings"
    cat <<EOF
  do-ip6: no
  server-count: ${nsd_server_count:-1}
  username: ""
  chroot: ""
  zonesdir: "$zones"
  database: ""
  zonelistfile: "$work/nsd/zone.list"
  xfrdfile: "$work/nsd/xfrd.state"
  xfrdir: "$work/nsd"
  pidfile: "$work/nsd/nsd.pid"
  logfile: "$work/nsd/nsd.log"
  hide-version: yes
EOF
    # Response rate limiting (on by default, 200 replies a second per /24) would drop replies to
    # loopback clients that ask quickly, such as a benchmark.
    [[ ${nsd_rate_limit:-off} == stock ]] || echo "  rrl-ratelimit: 0"
    printf 'remote-control:\n  control-enable: no\n'
    for zone in "$@"; do
      printf 'zone:\n  name: %s\n  zonefile: %s.zone\n  provide-xfr: 127.0.0.0/8 NOKEY\n' \
        "$zone" "$zone"
    done
  } >"$work/nsd/nsd.conf"
  [[ -z ${nsd_max_seconds:-} ]] || bounded=(timeout "$nsd_max_seconds")
  server_start "$work/nsd/stdout.log" "${bounded[@]}" nsd -d -c "$work/nsd/nsd.conf"
  read -r addr _ <<<"$addrs"
  server_wait nsd 10 "$work/nsd/nsd.log" server_answers "$addr" "$port" "$1"
}
