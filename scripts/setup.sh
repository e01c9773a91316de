#!/usr/bin/env bash
# Installs what one of the README's two commands needs, and keeps the real name servers the tests
# run against from becoming services of the host.
# Usage: scripts/setup.sh demo|test
#   demo  a compiler, CMake, Ninja and the namespace tools: txtwalk and the test name server
#   test  the demo's list and the rest: clang and its tools, the test and benchmark libraries, NSD,
#         Unbound, dnsmasq's binary, dig, the manual page and packaging tools, and Python's pytest,
#         coverage, dnspython, setuptools, wheel and pip (the Python module's tests)
#
# On Debian (dpkg-query and apt-get present) the purpose's missing packages are installed, as root,
# with a policy-rc.d in place so that no package starts a service. Without dpkg-query or apt-get
# nothing is installed: the purpose's commands are looked for and the missing ones are named.
# For "test", the NSD and Unbound that this run installs are then left stopped, disabled and
# masked, and Unbound's resolvconf hook unable to run. A package that was installed before the run
# is the administrator's: its units, links and hooks stay as they are, enabled and running
# included. No record is kept: a later run finds what an earlier one installed already masked.
#
# TXTWALK_SETUP_ROOT (default empty: /) is the file system it works on; tests/setup points it at a
# fake one, with dpkg-query, apt-get and systemctl stubbed on the PATH.
set -euo pipefail
root=${TXTWALK_SETUP_ROOT:-}

demo_packages=(cmake ninja-build g++ iproute2 util-linux mount)
demo_commands=(cmake ninja c++ ip unshare mount setsid hostname)

test_packages=(
  "${demo_packages[@]}"
  clang clang-14 libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  git iptables procps time gcovr
  nsd unbound dnsmasq-base bind9-dnsutils python3-minimal
  python3-pytest python3-coverage python3-dnspython python3-setuptools python3-wheel python3-pip
  man-db groff-base file
  dpkg-dev debhelper debugedit fakeroot devscripts lintian rpm rpmlint elfutils pkgconf
  dh-python abigail-tools
)
# The libraries have no command; CMake names the one it does not find.
test_commands=(
  "${demo_commands[@]}"
  g++ clang++ clang-format clang-tidy
  git iptables ps taskset gcovr gcov-tool
  nsd unbound dnsmasq dig python3
  man groff file
  dpkg-buildpackage dpkg-deb dpkg-shlibdeps dh debugedit eu-strip fakeroot hardening-check lintian rpm
  rpmbuild rpmlint pkg-config dh_python3 abidw abidiff
)

# The test peers' units and resolvconf hooks, by the package that ships them.
declare -A peer_units=([nsd]="nsd.service" [unbound]="unbound.service unbound-resolvconf.service")
declare -A peer_hooks=([unbound]="/etc/resolvconf/update.d/unbound")
# The packages this run installs: only theirs are made no services.
installed_now=()

purpose=${1:-}
case $purpose in
  demo) packages=("${demo_packages[@]}") commands=("${demo_commands[@]}") ;;
  test) packages=("${test_packages[@]}") commands=("${test_commands[@]}") ;;
  *) echo "usage: scripts/setup.sh demo|test" >&2; exit 2 ;;
esac

fail() { echo "setup.sh: $*" >&2; exit 1; }

install_packages() {
  local p missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  [[ $EUID -eq 0 ]] || fail "missing packages: ${missing[*]} (run as root to install them)"

  # No package may start a service now, whatever policy the host has: ours stands in for the
  # host's, which is put back afterwards.
  policy=$root/usr/sbin/policy-rc.d saved=$root/usr/sbin/policy-rc.d.txtwalk-setup
  [[ ! -e $saved ]] || fail "$saved is left from an interrupted run: put it back as $policy first"
  [[ ! -e $policy ]] || mv "$policy" "$saved"
  trap 'rm -f "$policy"; [[ ! -e $saved ]] || mv "$saved" "$policy"' EXIT
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"

  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  installed_now=("${missing[@]}")
}

check_commands() {
  local c missing=()
  for c in "${commands[@]}"; do command -v "$c" >/dev/null || missing+=("$c"); done
  [[ ${#missing[@]} -eq 0 ]] ||
    fail "no dpkg-query/apt-get to install with, and these commands are missing: ${missing[*]}"
}

systemd_running() { [[ -d $root/run/systemd/system ]]; }

unit_present() {
  local d
  for d in "$root"/lib/systemd/system "$root"/usr/lib/systemd/system; do [[ -e $d/$1 ]] && return 0; done
  [[ -e $root/etc/init.d/${1%.service} ]]
}

# What keeps a unit from running: masked, no link left that pulls it in, no SysV start link, and
# not running now.
unit_quiet() {
  local unit=$1 link
  if command -v systemctl >/dev/null; then
    [[ $(systemctl is-enabled "$unit" 2>/dev/null) == masked ]] || return 1
    if systemd_running; then ! systemctl -q is-active "$unit" || return 1; fi
  fi
  for link in "$root"/etc/systemd/system/*.wants/"$unit" "$root"/etc/systemd/system/*.requires/"$unit" \
    "$root"/etc/rc[0-6S].d/S[0-9][0-9]"${unit%.service}"; do
    [[ -L $link ]] && return 1
  done
  return 0
}

silence_unit() {
  local unit=$1 link
  if command -v systemctl >/dev/null; then
    if systemd_running; then systemctl stop "$unit" 2>/dev/null || true; fi
    # systemctl ignores a masked unit's links; those are removed below.
    [[ $(systemctl is-enabled "$unit" 2>/dev/null) == masked ]] || systemctl -q disable "$unit"
    systemctl -q mask "$unit"
  fi
  for link in "$root"/etc/systemd/system/*.wants/"$unit" "$root"/etc/systemd/system/*.requires/"$unit"; do
    [[ ! -L $link ]] || rm -f "$link"
  done
  if compgen -G "$root/etc/rc[0-6S].d/S[0-9][0-9]${unit%.service}" >/dev/null; then
    update-rc.d "${unit%.service}" disable >/dev/null
  fi
}

# A hook that cannot be run does nothing, as the hooks' own comments describe. With dpkg the mode
# is also recorded as an override, so that an upgrade of the package keeps it.
# HOOK is the path on the host; the file is $root$HOOK.
silence_hook() {
  local hook=$1
  if command -v dpkg-statoverride >/dev/null && dpkg-query -S "$hook" >/dev/null 2>&1; then
    dpkg-statoverride --list "$hook" >/dev/null && dpkg-statoverride --remove "$hook"
    dpkg-statoverride --update --add root root 0644 "$hook"
  else
    chmod a-x "$root$hook"
  fi
}

# The peers among the packages this run installed: their units and hooks, as the packages'
# scripts left them, made no services. Those installed before are not looked at.
silence_peers() {
  local p u h units=() hooks=()
  for p in "${installed_now[@]}"; do
    for u in ${peer_units[$p]:-}; do unit_present "$u" && ! unit_quiet "$u" && units+=("$u"); done
    for h in ${peer_hooks[$p]:-}; do [[ -f $root$h && -x $root$h ]] && hooks+=("$h"); done
  done
  [[ ${#units[@]} -gt 0 || ${#hooks[@]} -gt 0 ]] || return 0
  for u in "${units[@]}"; do silence_unit "$u"; done
  for h in "${hooks[@]}"; do silence_hook "$h"; done
  for u in "${units[@]}"; do unit_quiet "$u" || fail "$u is still not masked, or running"; done
  for h in "${hooks[@]}"; do [[ ! -x $root$h ]] || fail "$h is still executable"; done
  echo "setup.sh: the test name servers installed now are no services of this host:" \
    "${units[*]}${hooks[*]:+ (hooks off: ${hooks[*]})}" >&2
}

if command -v dpkg-query >/dev/null && command -v apt-get >/dev/null; then
  install_packages
else
  check_commands
fi
[[ $purpose != test ]] || silence_peers
