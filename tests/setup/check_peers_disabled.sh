#!/usr/bin/env bash
# Checks the host after "scripts/setup.sh test". A unit of NSD or Unbound that is masked is one
# set-up installed: nothing may pull it in, start it at boot by a SysV link or run it, and with
# unbound.service masked Unbound's resolvconf hook must not be executable. A unit that is not
# masked belongs to the administrator, who had the package before set-up, and is reported as
# such, enabled and running included. Reads the state only, the files first, so that it also works
# where systemd is not running, and as any user.
# Usage: check_peers_disabled.sh [ROOT]   (default /: the file system to read)
set -euo pipefail

root=${1:-}
root=${root%/}
units=(nsd.service unbound.service unbound-resolvconf.service)
# Each hook, and the unit whose package ships it.
hooks=(/etc/resolvconf/update.d/unbound:unbound.service)

failures=0
fail() { echo "peers: $*" >&2; failures=$((failures + 1)); }
masked() { [[ $(readlink "$root/etc/systemd/system/$1" || true) == /dev/null ]]; }

quiet=() administrators=()
for unit in "${units[@]}"; do
  name=${unit%.service}
  [[ -e $root/lib/systemd/system/$unit || -e $root/usr/lib/systemd/system/$unit ||
    -e $root/etc/init.d/$name ]] || continue
  if ! masked "$unit"; then
    administrators+=("$unit")
    continue
  fi
  quiet+=("$unit")
  for link in "$root"/etc/systemd/system/*.wants/"$unit" "$root"/etc/systemd/system/*.requires/"$unit"; do
    [[ ! -L $link ]] || fail "$unit is masked, but $link pulls it in"
  done
  for link in "$root"/etc/rc[0-6S].d/S[0-9][0-9]"$name"; do
    [[ ! -L $link ]] || fail "$unit is masked, but $link starts $name at boot"
  done
  if command -v systemctl >/dev/null; then
    state=$(systemctl is-enabled "$unit" 2>/dev/null || true)
    [[ $state == masked ]] || fail "systemctl is-enabled $unit says '$state', not 'masked'"
    if [[ -d $root/run/systemd/system ]] && systemctl -q is-active "$unit"; then
      fail "$unit is masked, but running"
    fi
  fi
done
for entry in "${hooks[@]}"; do
  hook=${entry%%:*} unit=${entry#*:}
  if masked "$unit" && [[ -e $root$hook && -x $root$hook ]]; then
    fail "$unit is masked, but $hook is executable"
  fi
done

if [[ $failures -gt 0 ]]; then
  echo "peers: $failures failure(s)" >&2
  exit 1
fi
echo "peers: ${#quiet[@]} unit(s) set-up installed, all masked, none pulled in or running, no hook" \
  "executable; ${#administrators[@]} left to the administrator${administrators[*]:+: ${administrators[*]}}"
