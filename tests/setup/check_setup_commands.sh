#!/usr/bin/env bash
# Runs scripts/setup.sh on a PATH that hides dpkg-query or apt-get, as on a system without them:
# with every command of the purpose there it succeeds and says nothing; with some missing it names
# exactly those, in its list's order, and fails. Nothing is installed or changed on the host.
# Usage: check_setup_commands.sh SETUP_SH
set -euo pipefail

setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every command of the real PATH, as links in one folder; each case removes some of them.
all=$work/all
mkdir "$all"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  # A name an earlier folder gave already keeps that folder's, as on the PATH; ln names it and fails.
  if [[ -d $dir ]]; then ln -s "$dir"/* "$all"/ 2>/dev/null || true; fi
done
source "$(dirname "$0")/../../scripts/lib/skip.sh"
for needed in cmake ninja unshare nsd dig dpkg-query apt-get; do
  [[ -e $all/$needed ]] || skip_test "setup commands: '$needed' is not installed here"
done
# Where a case leaves apt-get on the PATH, a set-up that wrongly reached it must not install.
rm "$all/apt-get"
printf '#!/bin/sh\necho "apt-get ran: $*" >&2\nexit 100\n' >"$all/apt-get"
chmod +x "$all/apt-get"

failures=0
fail() { echo "setup commands: $*" >&2; failures=$((failures + 1)); }

missing="setup.sh: no dpkg-query/apt-get to install with, and these commands are missing:"
usage="usage: scripts/setup.sh demo|test"
# name ; purpose ; commands hidden ; status ; standard error
cases=(
  "all of demo's there;demo;dpkg-query apt-get;0;"
  "two missing, named in the list's order;demo;dpkg-query apt-get unshare ninja;1;$missing ninja unshare"
  "apt-get alone hidden;demo;apt-get cmake;1;$missing cmake"
  "dpkg-query alone hidden;demo;dpkg-query cmake;1;$missing cmake"
  "test's own commands;test;dpkg-query apt-get dig nsd;1;$missing nsd dig"
  "a demo command, for test;test;dpkg-query apt-get ninja;1;$missing ninja"
  "no purpose;;;2;$usage"
  "unknown purpose;bench;;2;$usage"
)
for entry in "${cases[@]}"; do
  IFS=';' read -r name purpose hidden want_status want_err <<<"$entry"
  bin=$work/bin
  rm -rf "$bin"
  cp -a "$all" "$bin"
  for c in $hidden; do rm -f "$bin/$c"; done
  args=()
  [[ -z $purpose ]] || args=("$purpose")
  status=0
  PATH=$bin "$BASH" "$setup" "${args[@]}" >"$work/out" 2>"$work/err" || status=$?
  [[ $status == "$want_status" ]] || fail "$name: status $status, want $want_status"
  [[ ! -s $work/out ]] || fail "$name: wrote to standard output: $(cat "$work/out")"
  [[ $(cat "$work/err") == "$want_err" ]] ||
    fail "$name: standard error is '$(cat "$work/err")', want '$want_err'"
done

if [[ $failures -gt 0 ]]; then
  echo "setup commands: $failures failure(s)" >&2
  exit 1
fi
echo "setup commands: ${#cases[@]} cases passed"
