#!/usr/bin/env bash
# Benchmarks txtwalk against its floor. Builds the Debian package with dpkg-buildpackage
# (scripts/lib/shipped_binary.sh) and times the usr/bin/txtwalk inside it: the binary users install.
# The benchmark programs, and a fully static and a fully dynamic txtwalk for the start-up
# comparison, are built beside it with the package's own flags (scripts/lib/package_flags.sh). Runs the micro-benchmarks, then, inside a private
# network namespace, serves the benchmark workloads on 127.0.0.1:53 and times txtwalk against
# bench_floor, a client that sends the same queries in the same order, each on a fresh connected
# UDP socket (TCP after a truncated reply), and does nothing else. Both talk to the same server
# in the same run, interleaved. Then, in one Python process, the Python module's call on each
# workload (bench/python_row.py, over a shared library built with the same flags) against the
# same floor. Prints Markdown tables; not part of the test suite.
#
# Usage: scripts/bench.sh [--runs N] [--startup-runs N] [--depth K] [--cpu N|all] [--no-micro]
#                         [--server responder|name_server]
#   --runs N          timed runs per workload and program (default 15)
#   --startup-runs N  timed runs of the usage path and of /bin/true (default 301)
#   --depth K         levels of the deep include chain: 2^(K+2)-1 lookups (default 11: 8191)
#   --cpu N|all       the CPU that the server, the runner and the programs it times share
#                     (default: the last one), or "all" to let them run anywhere. On one CPU a
#                     lookup costs the work of both sides, with no cross-CPU wake-up latency,
#                     so the times are steadier and what txtwalk adds is not hidden by it.
#   --no-micro        skip the Google Benchmark micro-benchmarks
#   --server          bench_responder (default), or the test name server of tests/name_server
# BENCH_BUILD_DIR overrides the build directory (default build-bench).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
runs=15
startup_runs=301
depth=11
cpu=last
micro=1
server=responder
args=("$@")
while [[ $# -gt 0 ]]; do
  case $1 in
  --runs) runs=$2; shift 2 ;;
  --startup-runs) startup_runs=$2; shift 2 ;;
  --depth) depth=$2; shift 2 ;;
  --cpu) cpu=$2; shift 2 ;;
  --no-micro) micro=0; shift ;;
  --server) server=$2; shift 2 ;;
  --inside) shift ;;
  *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ $server == responder || $server == name_server ]] || { echo "bench.sh: bad --server" >&2; exit 2; }

source "$root/scripts/lib/rerun_inside.sh"
if ! inside_namespace "${args[@]}"; then
  "$root/scripts/setup.sh" test >&2
  echo "== building $build/package (dpkg-buildpackage), $build, $build-static and $build-dynamic" >&2
  "$root/scripts/lib/shipped_binary.sh" "$build/package" >/dev/null
  flags=(-DCMAKE_BUILD_TYPE=None
    "-DCMAKE_CXX_FLAGS=$("$root/scripts/lib/package_flags.sh" CPPFLAGS) $("$root/scripts/lib/package_flags.sh" CXXFLAGS)"
    "-DCMAKE_EXE_LINKER_FLAGS=$("$root/scripts/lib/package_flags.sh" LDFLAGS)")
  # The floor client links the C++ runtime as the package's txtwalk does.
  cmake -S "$root" -B "$build" -G Ninja "${flags[@]}" -DTXTWALK_LINK=shipped -DTXTWALK_BENCH=ON >&2
  ninja -C "$build" txtwalk_micro bench_workloads bench_responder bench_floor bench_runner >&2
  for link in static dynamic; do
    cmake -S "$root" -B "$build-$link" -G Ninja "${flags[@]}" -DTXTWALK_LINK=$link >&2
    ninja -C "$build-$link" txtwalk >&2
  done
  # The shared library that the Python module loads.
  cmake -S "$root" -B "$build-shared" -G Ninja "${flags[@]}" -DBUILD_SHARED_LIBS=ON >&2
  ninja -C "$build-shared" txtwalk_spf >&2
  if [[ $server == name_server ]]; then
    # A tree of its own: the test build's assertions must not reach the txtwalk being timed.
    cmake -S "$root" -B "$build-ns" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTXTWALK_TESTS=ON >&2
    ninja -C "$build-ns" test_name_server >&2
  fi

  echo "machine: $(nproc) CPUs, $(uname -sr), $(g++ --version | head -n 1)"
  echo "timed: usr/bin/txtwalk of $(basename "$build"/package/txtwalk_*.deb)," \
    "sha256 $(sha256sum "$build"/package/txtwalk_*.deb | cut -c1-16)"
  if [[ $micro -eq 1 ]]; then
    echo
    echo "## Micro-benchmarks"
    echo
    "$build/bench/txtwalk_micro" --benchmark_min_time=0.2
  fi
  rerun_inside "$0" "${args[@]}"
fi

# From here on we are in the private namespace: the mount and the host name stay in it.
pin=()
if [[ $cpu == last ]]; then
  cpu=$(($(nproc) - 1))
fi
if [[ $cpu != all ]]; then
  pin=(taskset -c "$cpu")
fi
source "$root/scripts/lib/servers.sh"
txtwalk=$build/package/root/usr/bin/txtwalk
work=$(mktemp -d)
trap 'servers_stop_all; rm -rf "$work"' EXIT

private_resolv_conf bench.sh "$work/resolv.conf"
# A host name without a dot gives no search list, so each name is sent once, as given plus ".".
hostname txtwalk-bench

"$build/bench/bench_workloads" "$work" "$depth"

# Starts the server, with a query log when given a path.
start_server() {
  local log=()
  rm -f "$work/ready"
  if [[ $server == responder ]]; then
    [[ -n ${1:-} ]] && log=(--log "$1")
    server_start "" "${pin[@]}" "$build/bench/bench_responder" --zone "$work/zone.txt" "${log[@]}" \
      --ready-file "$work/ready" --max-seconds 1800
  else
    [[ -n ${1:-} ]] && log=(--log "$1.raw")
    server_start "" "${pin[@]}" "$build-ns/tests/name_server/test_name_server" --listen 127.0.0.1:53 \
      --scenario "$work/zone.scenario" "${log[@]}" --ready-file "$work/ready" --max-seconds 1800
  fi
  server_wait bench.sh 10 "" server_ready_file "$work/ready"
}
stop_server() { servers_stop_all; }

# The test name server logs "udp ADDR id=... q=NAME type=..."; keep "udp NAME" as ours does.
normalise_log() {
  if [[ $server == name_server ]]; then
    sed -n 's/^\(udp\|tcp\) [^ ]* .* q=\([^ ]*\) .*/\1 \2/p' "$1.raw" >"$1"
  fi
}

# One checked run per workload, with the query log: the output must be exactly what the
# workload expects, the UDP queries as many as its lookups; those queries, in order, are the
# floor's list.
while read -r label domain lookups; do
  start_server "$work/$label.log"
  "$txtwalk" "$domain" >"$work/$label.out"
  stop_server
  normalise_log "$work/$label.log"
  if ! cmp -s "$work/$label.out" "$work/$label.expected"; then
    echo "bench.sh: txtwalk printed the wrong output for $label" >&2
    diff "$work/$label.expected" "$work/$label.out" | head >&2
    exit 1
  fi
  sed -n 's/^udp //p' "$work/$label.log" >"$work/$label.names"
  sent=$(wc -l <"$work/$label.names")
  if [[ $sent -ne $lookups ]]; then
    echo "bench.sh: $label: $sent UDP queries, expected $lookups" >&2
    exit 1
  fi
  tcp=$(grep -c '^tcp ' "$work/$label.log" || true)
  echo "$label $domain $lookups $tcp" >>"$work/checked.txt"
done <"$work/workloads.txt"

start_server
runner=("${pin[@]}" "$build/bench/bench_runner")
where="all on CPU $cpu"
[[ $cpu == all ]] && where="unpinned"
echo
echo "## End to end (server: $server; $(nproc) CPUs, $where; medians of $runs interleaved runs)"
echo
echo "| start-up, usage path | txtwalk µs | /bin/true µs | ratio | txtwalk min–max | /bin/true min–max | txtwalk RSS KiB | /bin/true RSS KiB |"
echo "|---|---|---|---|---|---|---|---|"
values=$work/values
"${runner[@]}" --runs "$startup_runs" --unit us --values "$values" "shipped: glibc dynamic, libstdc++ static" -- "$txtwalk" -- /bin/true
"${runner[@]}" --runs "$startup_runs" --unit us --values "$values" "fully static" -- "$build-static/cmd/txtwalk" -- /bin/true
"${runner[@]}" --runs "$startup_runs" --unit us --values "$values" "fully dynamic" -- "$build-dynamic/cmd/txtwalk" -- /bin/true
# value KEY FIELD: one field of the runner's machine-readable line for KEY.
value() { awk -v key="$1" -v field="$2" '$1 == key {for (i = 2; i <= NF; i++) {split($i, kv, "="); if (kv[1] == field) print kv[2]}}' "$values"; }
startup_us=$(printf '%.1f' "$(value "shipped:_glibc_dynamic,_libstdc++_static" a_us)")

echo
echo "| workload | lookups (TCP) | txtwalk ms | floor ms | ratio | µs/lookup | net µs/lookup | txtwalk min–max | floor min–max | txtwalk RSS KiB | floor RSS KiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
while read -r label domain lookups tcp; do
  "${runner[@]}" --runs "$runs" --lookups "$lookups" --startup-us "$startup_us" --values "$values" "$label" \
    -- "$txtwalk" "$domain" -- "$build/bench/bench_floor" 127.0.0.1 "$work/$label.names" |
    sed "s/^| $label | $lookups |/| $label | $lookups ($tcp) |/"
done <"$work/checked.txt"
echo
echo "ratio: txtwalk / floor. net µs/lookup: (txtwalk median - shipped start-up median) / lookups."
echo "RSS: the largest ru_maxrss of three more runs. Outputs checked before timing."
echo
echo "## The Python module, in one process (medians of $runs calls each)"
echo
TXTWALK_SPF_LIBRARY=$build-shared/spf/libtxtwalk-spf.so.0 PYTHONPATH=$root/python \
  PYTHONDONTWRITEBYTECODE=1 "${pin[@]}" /usr/bin/python3 "$root/bench/python_row.py" "$work" "$values" "$runs" \
  "$build/bench/bench_floor"
stop_server

# The targets, from the runner's machine-readable lines.
verdict() { awk -v value="$1" -v limit="$2" 'BEGIN {print (value <= limit ? "holds" : "MISSED")}'; }
ratio() { printf '%.3f' "$(value "$1" ratio)"; }
startup_ratio=$(ratio "shipped:_glibc_dynamic,_libstdc++_static")
echo
echo "Targets:"
echo "- deep chain ratio $(ratio deep) <= 1.10: $(verdict "$(ratio deep)" 1.10)"
echo "- provider tree ratio $(ratio provider) <= 1.20: $(verdict "$(ratio provider)" 1.20)"
echo "- usage start-up ratio $startup_ratio <= 1.3: $(verdict "$startup_ratio" 1.3)"
echo "- provider tree peak RSS $(value provider a_rss_kib) KiB <= 2048: $(verdict "$(value provider a_rss_kib)" 2048)"
slope=$(awk -v a="$(value demo a_us)" -v b="$(value deep a_us)" -v la="$(value demo lookups)" \
  -v lb="$(value deep lookups)" 'BEGIN {printf "%.2f", (b - a) / (lb - la)}')
fixed=$(awk -v a="$(value demo a_us)" -v s="$slope" -v la="$(value demo lookups)" \
  'BEGIN {printf "%.3f", (a - s * la) / 1000}')
deep_average=$(printf '%.2f' "$(value deep net_us_per_lookup)")
echo "- linear in lookups: from the demo to the deep chain each lookup adds $slope µs (the deep"
if awk -v f="$fixed" 'BEGIN {exit !(f >= 0)}'; then
  echo "  chain's own average is $deep_average); the fixed part, $fixed ms, is the start-up"
  echo "  ($startup_us µs) and the first, colder lookups"
else
  echo "  chain's own average is $deep_average); the fixed part is lost in the noise"
fi
echo "- peak RSS KiB for $(value deep lookups) lookups: $(value deep a_rss_kib) with $(wc -l <"$work/deep.expected") lines of"
echo "  output, $(value deep-bare a_rss_kib) with none; $(value demo a_rss_kib) for the demo's $(value demo lookups) lookups"
