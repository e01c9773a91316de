#!/usr/bin/env bash
# Peak memory of txtwalk at its address budgets, inside a private network namespace against the
# test name server on loopback:
#   wide  512 policies of 1953 distinct /32 terms of 18 bytes each, all included by one: 999,936
#         addresses, just under the count budget; the list is printed.
#   long  a chain of includes whose leaf holds one ip4: term of 60,000 digits (a TCP reply of some
#         61 KB), reached 1024 times: only the 32 MiB text budget stops it, at the 560th visit.
# Prints a Markdown table with each run's peak RSS (GNU time's maximum resident set size) and fails
# when one goes past 128 MiB or the output is not what the zone gives.
#
# Usage: scripts/memory_bounds.sh [TXTWALK TEST_NAME_SERVER]
#   Without arguments it installs what is missing (scripts/setup.sh test), builds the binary the
#   package holds (scripts/shipped_binary.sh, in build-memory) and the test name server
#   (build-memory-ns), and measures those.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
limit_kib=$((128 * 1024))

if [[ ${1:-} != --inside ]]; then
  if [[ $# -eq 0 ]]; then
    "$root/scripts/setup.sh" test >&2
    txtwalk=$("$root/scripts/shipped_binary.sh" "$root/build-memory")
    cmake -S "$root" -B "$root/build-memory-ns" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTXTWALK_NAME_SERVER=ON >&2
    ninja -C "$root/build-memory-ns" test_name_server >&2
    name_server=$root/build-memory-ns/tests/name_server/test_name_server
  else
    txtwalk=${1:?usage: scripts/memory_bounds.sh [TXTWALK TEST_NAME_SERVER]}
    name_server=${2:?usage: scripts/memory_bounds.sh [TXTWALK TEST_NAME_SERVER]}
  fi
  [[ -x /usr/bin/time ]] || { echo "memory_bounds.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
  exec "$root/scripts/in_netns.sh" "$0" --inside "$(realpath "$txtwalk")" "$(realpath "$name_server")"
fi
txtwalk=$2
name_server=$3

# From here on we are in the private namespace: the mount and the host name stay in it.
source "$root/scripts/servers.sh"
work=$(mktemp -d /tmp/txtwalk-memory.XXXXXX)
trap 'servers_stop_all; [[ -n ${MEMORY_KEEP:-} ]] || rm -rf "$work"' EXIT
private_resolv_conf memory_bounds.sh "$work/resolv.conf"
# A host name without a dot gives no search list, so each name is sent once.
hostname txtwalk-memory

# large_rule NAME: reads the record's terms, one per line, and writes a rule that answers NAME with
# one TXT record of "v=spf1" and those terms, in character-strings of at most 255 bytes, over TCP
# (the UDP reply is truncated). A term longer than a string continues in the next one.
large_rule() {
  awk -v name="$1" '
    function flush() { if (chunk != "") { text = text " \"" chunk "\""; chunk = "" } }
    function add(s) {
      while (length(chunk) + length(s) > 255) {
        room = 255 - length(chunk)
        chunk = chunk substr(s, 1, room); s = substr(s, room + 1); flush()
      }
      chunk = chunk s
    }
    BEGIN { chunk = "v=spf1"; text = "" }
    { add(" " $0) }
    END { flush(); printf "name %s udp\n flags aa tc\nname %s tcp\n txt%s\n", name, name, text }
  '
}

# wide: top.example includes w0 ... w511; wI holds 1953 addresses 198.A.B.C/32, A, B and C
# from 100 to 255, all distinct.
{
  awk 'BEGIN { for (i = 0; i < 512; i++) printf "include:w%d.example\n", i }' | large_rule top.example
  for ((i = 0; i < 512; i++)); do
    awk -v i="$i" 'BEGIN { for (j = 0; j < 1953; j++) { n = i * 1953 + j
      printf "ip4:198.%d.%d.%d/32\n", 100 + int(n / 24336), 100 + int(n / 156) % 156, 100 + n % 156 } }' |
      large_rule "w$i.example"
  done
} >"$work/wide.scenario"
awk 'BEGIN { for (n = 0; n < 512 * 1953; n++)
  printf "198.%d.%d.%d/32\n", 100 + int(n / 24336), 100 + int(n / 156) % 156, 100 + n % 156 }' \
  >"$work/wide.expected"

# long: l0 to l10 each include the next, so l11, 11 levels down, is reached 2^10 = 1024 times.
# Its one term is 60,000 digits; 559 visits hold 33,540,000 bytes, the 560th would pass 32 MiB.
{
  for ((i = 0; i < 11; i++)); do
    printf 'name l%d.example\n txt "v=spf1 include:l%d.example"\n' "$i" "$((i + 1))"
  done
  awk 'BEGIN { s = "ip4:"; for (k = 0; k < 60000; k++) s = s (k % 10); print s }' | large_rule l11.example
} >"$work/long.scenario"
echo "Error: SPF expansion exceeds 33554432 bytes of addresses at l11.example" >"$work/long.expected"

# handed-up: top.example holds one address and includes mid.example, which includes b0 ... b605;
# bI holds 1650 terms of 33 digits. mid.example's list, 999,900 addresses and 32,996,700 bytes,
# too long to be kept inside their string objects, is handed up to a list that already holds one:
# the most the lists hold at once. Then b0.example, a target of top.example too (the include list
# is transitive), is one visit too many for the count budget.
{
  printf 'name top.example\n txt "v=spf1 ip4:1.1.1.1 include:mid.example"\n'
  awk 'BEGIN { for (i = 0; i < 606; i++) printf "include:b%d.example\n", i }' | large_rule mid.example
  for ((i = 0; i < 606; i++)); do
    awk -v i="$i" 'BEGIN { for (j = 0; j < 1650; j++) printf "ip4:%033d\n", i * 1650 + j }' |
      large_rule "b$i.example"
  done
} >"$work/handed-up.scenario"
echo "Error: SPF expansion exceeds 1000000 addresses at b0.example" >"$work/handed-up.expected"

echo "| case | status | output lines | output bytes | lookups (TCP) | seconds | peak RSS KiB |"
echo "|---|---|---|---|---|---|---|"
failures=0
for name in wide handed-up long; do
  rm -f "$work/ready"
  server_start "$work/$name.server" "$name_server" --listen 127.0.0.1:53 \
    --scenario "$work/$name.scenario" --log "$work/$name.log" --ready-file "$work/ready" \
    --max-seconds 300
  server_wait memory_bounds.sh 10 "$work/$name.server" server_ready_file "$work/ready"
  domain=top.example
  [[ $name == long ]] && domain=l0.example
  status=0
  timeout 120 /usr/bin/time -q -f '%M %e' -o "$work/$name.time" "$txtwalk" "$domain" \
    >"$work/$name.out" || status=$?
  servers_stop_all
  read -r rss seconds < <(tail -n 1 "$work/$name.time")
  lookups=$(grep -c '^udp ' "$work/$name.log" || true)
  tcp=$(grep -c '^tcp ' "$work/$name.log" || true)
  echo "| $name | $status | $(wc -l <"$work/$name.out") | $(wc -c <"$work/$name.out") |" \
    "$lookups ($tcp) | $seconds | $rss |"
  if ! cmp -s "$work/$name.out" "$work/$name.expected"; then
    echo "memory_bounds.sh: $name: the output is not what the zone gives" >&2
    failures=$((failures + 1))
  fi
  if [[ $rss -gt $limit_kib ]]; then
    echo "memory_bounds.sh: $name: peak RSS $rss KiB is over $limit_kib KiB" >&2
    failures=$((failures + 1))
  fi
done
[[ $failures -eq 0 ]]
