#!/usr/bin/env bash
# Writes a zone of many small policies for the "Many domains" recipe: DIR/many.test.zone, the list
# DIR/domains.txt (d1.many.test ... dCOUNT.many.test) and, for each domain, the output txtwalk must
# print in DIR/expected/DOMAIN. Each policy holds one ip4: term of its own and includes one shared
# provider policy: two policies per domain. The zone also holds nospf.many.test, whose only TXT
# record is not a policy. DIR/unbound-stub.conf holds the lines that, added to doc/recipes.md's
# caching resolver configuration, send Unbound to the zone's server at 127.0.0.1:53 instead of
# the internet's root servers.
# Usage: scripts/lib/many_domains_zone.sh DIR COUNT
set -euo pipefail

dir=${1:?usage: many_domains_zone.sh DIR COUNT}
count=${2:?usage: many_domains_zone.sh DIR COUNT}
[[ $count =~ ^[0-9]+$ && $count -ge 1 && $count -le 60000 ]] ||
  { echo "many_domains_zone.sh: COUNT must be 1 to 60000" >&2; exit 2; }
mkdir -p "$dir/expected"
awk -v count="$count" -v dir="$dir" 'BEGIN {
  zone = dir "/many.test.zone"
  print "$ORIGIN many.test.\n$TTL 3600" > zone
  print "@ IN SOA ns.many.test. hostmaster.many.test. 1 3600 900 604800 300" > zone
  print "@ IN NS ns\nns IN A 127.0.0.1" > zone
  print "provider IN TXT \"v=spf1 ip4:192.0.2.0/24 ip4:198.51.100.0/24 -all\"" > zone
  print "nospf IN TXT \"not a policy\"" > zone
  for (i = 1; i <= count; i++) {
    address = sprintf("10.%d.%d.%d", int(i / 65536), int(i / 256) % 256, i % 256)
    printf "d%d IN TXT \"v=spf1 ip4:%s include:provider.many.test -all\"\n", i, address > zone
    domain = "d" i ".many.test"
    print domain > (dir "/domains.txt")
    expected = dir "/expected/" domain
    printf "%s\n192.0.2.0/24\n198.51.100.0/24\n", address > expected
    close(expected)
  }
}'
cat >"$dir/unbound-stub.conf" <<'EOF'
server:
  do-not-query-localhost: no
  # "test." is one of Unbound's default local zones (RFC 6761); here NSD serves many.test.
  local-zone: "test." nodefault
stub-zone:
  name: "many.test."
  stub-addr: 127.0.0.1@53
EOF
