#!/usr/bin/env bash
# shellcheck disable=SC2016  # the stubs' bodies: their variables expand when they run
# Runs "scripts/setup.sh test" on a fake root (TXTWALK_SETUP_ROOT) with dpkg-query, apt-get and
# systemctl stubbed on a PATH that holds no other package or service tool, so that nothing of the
# host is read or changed. Each case starts from a host where some test packages are installed,
# enabled and running:
#   - an Unbound that was installed and enabled before set-up is installed, enabled and running
#     after it, its resolvconf hook still executable, and systemctl never asked to change it;
#   - an Unbound that set-up installs (its package's scripts enable it, as Debian's do) is
#     stopped, disabled and masked, its hook not executable;
#   - a second run over the first one's result changes nothing and installs nothing.
# check_peers_disabled.sh then checks each result on the same fake root.
# Usage: check_setup_peers.sh SETUP_SH CHECK_PEERS_DISABLED_SH
set -euo pipefail

setup=$1
check_peers=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Set-up installs as root only; elsewhere it runs as root of a user namespace of its own, which the
# fake root's files belong to.
as_root=()
if [[ $EUID -ne 0 ]]; then
  if ! unshare --user --map-root-user true 2>/dev/null; then
    source "$(dirname "$0")/../../scripts/lib/skip.sh"
    skip_test "set-up peers: needs root, or a user namespace, to run set-up's install path"
  fi
  as_root=("$(command -v unshare)" --user --map-root-user)
fi

# The tools set-up and the checks use, and nothing else: no systemctl, dpkg, update-rc.d or
# dpkg-statoverride of the host's can be reached.
tools=$work/tools
mkdir "$tools"
for tool in bash sh basename cat chmod cp grep ln ls mkdir mv readlink rm sed touch tr; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done

# The stubs keep their state in $STATE: "installed" (one package a line), "active/UNIT" for a
# running unit, and a log of every call.
stub() { printf '#!/bin/bash\nset -euo pipefail\necho "$(basename "$0") $*" >>"$STATE/calls"\n%s\n' "$2" >"$tools/$1"; chmod +x "$tools/$1"; }
stub dpkg-query '
case $1 in
  -W) grep -qxF "${@: -1}" "$STATE/installed" && echo "install ok installed" || exit 1 ;;
  *) exit 1 ;;  # -S: no file belongs to a package here, so hooks are made not executable by chmod
esac'
# What Debian'"'"'s packages do on install: the unit files, the links that enable them, the hook.
stub apt-get '
[[ $1 == install ]] || exit 0
[[ $("$ROOT/usr/sbin/policy-rc.d"; echo $?) == 101 ]] || { echo "no refusing policy-rc.d" >&2; exit 1; }
for p in "$@"; do
  [[ $p == -* || $p == install ]] && continue
  echo "$p" >>"$STATE/installed"
  case $p in
    nsd) units=(nsd.service) ;;
    unbound) units=(unbound.service unbound-resolvconf.service)
      mkdir -p "$ROOT/etc/resolvconf/update.d"
      printf "#!/bin/sh\n" >"$ROOT/etc/resolvconf/update.d/unbound"
      chmod 755 "$ROOT/etc/resolvconf/update.d/unbound" ;;
    *) units=() ;;
  esac
  for u in "${units[@]}"; do
    touch "$ROOT/lib/systemd/system/$u"
    ln -sfn "/lib/systemd/system/$u" "$ROOT/etc/systemd/system/multi-user.target.wants/$u"
  done
done'
stub systemctl '
[[ $1 == -q ]] && shift
verb=$1 unit=$2 etc=$ROOT/etc/systemd/system
case $verb in
  is-enabled)
    if [[ $(readlink "$etc/$unit" || true) == /dev/null ]]; then echo masked
    elif ls "$etc"/*.wants/"$unit" >/dev/null 2>&1; then echo enabled
    else echo disabled; exit 1; fi ;;
  is-active) [[ -e $STATE/active/$unit ]] ;;
  stop) rm -f "$STATE/active/$unit" ;;
  disable) rm -f "$etc"/*.wants/"$unit" ;;
  mask) ln -sfn /dev/null "$etc/$unit" ;;
  *) echo "systemctl stub: $verb" >&2; exit 1 ;;
esac'

failures=0
fail() { echo "set-up peers: $*" >&2; failures=$((failures + 1)); }

# A host with every package of "test" installed but those named, and NSD installed, enabled and
# running (the administrator's).
new_host() { # MISSING_PACKAGE...
  export ROOT=$work/root STATE=$work/state
  rm -rf "$ROOT" "$STATE"
  mkdir -p "$ROOT"/lib/systemd/system "$ROOT"/etc/systemd/system/multi-user.target.wants \
    "$ROOT"/run/systemd/system "$ROOT"/usr/sbin "$STATE/active"
  sed -n '/^demo_packages=(/p; /^test_packages=(/,/^)/p' "$setup" | sed 's/[ ()]/\n/g' | grep -x '[a-z0-9.+-]*' |
    grep -vxF -f <(printf '%s\n' "$@" nsd) >"$STATE/installed" || true
  apt-get-as-package nsd
  touch "$STATE/active/nsd.service"
}
# The packages' own install, outside set-up: policy-rc.d as the host has none, so written for it.
apt-get-as-package() {
  printf '#!/bin/sh\nexit 101\n' >"$ROOT/usr/sbin/policy-rc.d"
  chmod +x "$ROOT/usr/sbin/policy-rc.d"
  STATE=$STATE ROOT=$ROOT "$tools/apt-get" install "$@"
  rm "$ROOT/usr/sbin/policy-rc.d"
}
run_setup() { # CASE
  : >"$STATE/calls"
  if ! PATH=$tools TXTWALK_SETUP_ROOT=$ROOT "${as_root[@]}" "$tools/bash" "$setup" test \
    >"$work/out" 2>"$work/err"; then
    fail "$1: set-up failed: $(cat "$work/err")"
  fi
  [[ ! -e $ROOT/usr/sbin/policy-rc.d ]] || fail "$1: set-up left a policy-rc.d behind"
}
state_of() { # UNIT: what systemctl says, and whether it runs
  echo "$(STATE=$STATE ROOT=$ROOT "$tools/systemctl" is-enabled "$1" || true)" \
    "$(STATE=$STATE ROOT=$ROOT "$tools/systemctl" is-active "$1" && echo running || echo stopped)"
}
expect() { # CASE UNIT WANT
  local got
  got=$(state_of "$2")
  [[ $got == "$3" ]] || fail "$1: $2 is '$got' after set-up, want '$3'"
}
hook_mode() { [[ -x $ROOT/etc/resolvconf/update.d/unbound ]] && echo executable || echo off; }
check_result() { # CASE
  if ! PATH=$tools "$tools/bash" "$check_peers" "$ROOT" >"$work/peers" 2>&1; then
    fail "$1: check_peers_disabled.sh fails on the result: $(cat "$work/peers")"
  fi
}

# 1. Unbound installed, enabled and running before set-up: the administrator's.
new_host dnsmasq-base
apt-get-as-package unbound
touch "$STATE/active/unbound.service"
run_setup "enabled before"
expect "enabled before" unbound.service "enabled running"
expect "enabled before" unbound-resolvconf.service "enabled stopped"
expect "enabled before" nsd.service "enabled running"
[[ $(hook_mode) == executable ]] || fail "enabled before: the administrator's hook was turned off"
grep -qx 'apt-get install -y -qq --no-install-recommends dnsmasq-base' "$STATE/calls" ||
  fail "enabled before: set-up did not install the missing dnsmasq-base: $(cat "$STATE/calls")"
if grep -q '^systemctl \(-q \)\?\(stop\|disable\|mask\)' "$STATE/calls"; then
  fail "enabled before: systemctl was asked to change a unit: $(grep '^systemctl' "$STATE/calls")"
fi
check_result "enabled before"

# 2. Unbound installed by set-up: masked, stopped, not pulled in, hook off; NSD still the admin's.
new_host unbound
run_setup "installed by set-up"
expect "installed by set-up" unbound.service "masked stopped"
expect "installed by set-up" unbound-resolvconf.service "masked stopped"
expect "installed by set-up" nsd.service "enabled running"
[[ $(hook_mode) == off ]] || fail "installed by set-up: Unbound's resolvconf hook is still executable"
if ls "$ROOT"/etc/systemd/system/*.wants/unbound* >/dev/null 2>&1; then
  fail "installed by set-up: a unit still pulls Unbound in"
fi
grep -q 'no services of this host: unbound.service unbound-resolvconf.service' "$work/err" ||
  fail "installed by set-up: set-up did not say what it masked: $(cat "$work/err")"
check_result "installed by set-up"

# 3. The same host again: Unbound is installed and masked now, and stays so; nothing runs.
run_setup "second run"
expect "second run" unbound.service "masked stopped"
[[ $(hook_mode) == off ]] || fail "second run: Unbound's resolvconf hook is executable again"
if grep -q '^\(apt-get\|systemctl \(-q \)\?\(stop\|disable\|mask\)\)' "$STATE/calls"; then
  fail "second run: set-up changed something: $(cat "$STATE/calls")"
fi
[[ ! -s $work/err ]] || fail "second run: set-up said: $(cat "$work/err")"
check_result "second run"

if [[ $failures -gt 0 ]]; then
  echo "set-up peers: $failures failure(s)" >&2
  exit 1
fi
echo "set-up peers: an Unbound enabled before set-up stays enabled and running; one set-up installs is masked, and stays so on a second run"
