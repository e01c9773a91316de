#!/usr/bin/env bash
# Installs everything the build, the tests, the fuzzers, the benchmarks and the package checks need
# on a fresh Debian machine: the one package list (CI, .ci/run, installs through this script too).
# Packages already present are left alone; nothing is installed when all are there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-14 libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  git iproute2 iptables util-linux procps time
  nsd unbound dnsmasq bind9-dnsutils
  man-db groff-base file dpkg-dev lintian rpm rpmlint
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "setup.sh: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

# The name servers are test peers only: keep their packages from starting system services.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && created_policy=1
fi
trap '[[ $created_policy -eq 1 ]] && rm -f "$policy"' EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
