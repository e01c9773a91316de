#!/usr/bin/env bash
# Checks the host after "scripts/setup.sh test": no unit of NSD or Unbound is left
# enabled, pulled in by another unit, started at boot by a SysV link or running, and none of their
# resolvconf hooks can run. Reads the host's state only, the files first, so that it also works
# where systemd is not running.
set -euo pipefail

units=(nsd.service unbound.service unbound-resolvconf.service)
hooks=(/etc/resolvconf/update.d/unbound)

failures=0
fail() { echo "peers: $*" >&2; failures=$((failures + 1)); }

checked=0
for unit in "${units[@]}"; do
  name=${unit%.service}
  [[ -e /lib/systemd/system/$unit || -e /usr/lib/systemd/system/$unit || -e /etc/init.d/$name ]] ||
    continue
  checked=$((checked + 1))
  [[ $(readlink "/etc/systemd/system/$unit" || true) == /dev/null ]] ||
    fail "$unit is not masked (/etc/systemd/system/$unit is no link to /dev/null)"
  for link in /etc/systemd/system/*.wants/"$unit" /etc/systemd/system/*.requires/"$unit"; do
    [[ ! -L $link ]] || fail "$link pulls $unit in"
  done
  for link in /etc/rc[0-6S].d/S[0-9][0-9]"$name"; do
    [[ ! -L $link ]] || fail "$link starts $name at boot"
  done
  if command -v systemctl >/dev/null; then
    state=$(systemctl is-enabled "$unit" 2>/dev/null || true)
    [[ $state == masked ]] || fail "systemctl is-enabled $unit says '$state', not 'masked'"
    if [[ -d /run/systemd/system ]] && systemctl -q is-active "$unit"; then fail "$unit is running"; fi
  fi
done
for hook in "${hooks[@]}"; do
  [[ ! -e $hook || ! -x $hook ]] || fail "$hook is executable"
done

if [[ $failures -gt 0 ]]; then
  echo "peers: $failures failure(s); scripts/setup.sh test (as root) puts this right" >&2
  exit 1
fi
echo "peers: $checked unit(s) installed, all masked, none pulled in or running; no hook executable"
