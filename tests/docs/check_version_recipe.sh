#!/usr/bin/env bash
# Runs doc/recipes.md's "Which version is installed" recipe as written against the packages built
# from this tree (scripts/check_release.sh passes them): the .deb installed into a scratch root
# whose dpkg database is bind-mounted over /var/lib/dpkg, the .rpm recorded in a scratch rpm
# database; neither touches the host's. Checks that the recipe prints the versions the packages carry, as
# the page's comments say.
# Usage: scripts/lib/in_netns.sh tests/docs/check_version_recipe.sh RECIPES DEB RPM SOURCE_DIR
set -euo pipefail

usage="usage: check_version_recipe.sh RECIPES DEB RPM SOURCE_DIR"
recipes_page=$(realpath "${1:?$usage}")
deb=$(realpath "${2:?$usage}")
rpm_file=$(realpath "${3:?$usage}")
source_dir=${4:?$usage}
source "$source_dir/scripts/lib/servers.sh"
source "$source_dir/tests/docs/doc_checks.sh"
# The bind mounts below must stay in a mount namespace of our own.
require_private_namespace "version recipe"
for tool in dpkg dpkg-deb rpm; do
  command -v "$tool" >/dev/null || { echo "version recipe: '$tool' is not installed (scripts/setup.sh test)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/txtwalk-version.XXXXXX)
trap 'rm -rf "$work"' EXIT
recipe=$(doc_block "$recipes_page" "version recipe")
debs=("$deb")
rpms=("$rpm_file")

# dpkg: the package installed into a scratch root; its database seen at /var/lib/dpkg, here only.
admin=$work/root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/status"
dpkg --root="$work/root" --force-not-root --force-script-chrootless --force-depends -i "${debs[0]}" \
  >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; exit 1; }
mount --bind "$admin" /var/lib/dpkg
# rpm: a database of our own, where this rpm looks for it (under HOME on Debian's rpm).
export HOME=$work/home
mkdir -p "$HOME"
dbpath=$(rpm --eval '%_dbpath')
if [[ $dbpath != "$HOME"/* ]]; then
  mkdir -p "$work/rpmdb"
  [[ -d $dbpath ]] || { echo "version recipe: rpm's database $dbpath does not exist to be covered" >&2; exit 1; }
  mount --bind "$work/rpmdb" "$dbpath"
fi
rpm --initdb
rpm -i --justdb --nodeps --noscripts "${rpms[0]}" >"$work/rpm.log" 2>&1 || { cat "$work/rpm.log" >&2; exit 1; }

failures=0
fail() { echo "FAIL version recipe: $*" >&2; failures=$((failures + 1)); }
deb_version=$(dpkg-deb -f "${debs[0]}" Version)
rpm_name=$(rpm -qp --qf '%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}' "${rpms[0]}" 2>/dev/null)
output=$(bash -c "$recipe" 2>"$work/stderr") || fail "the recipe ended with status $?: $(cat "$work/stderr")"
[[ $output == "Version: $deb_version"$'\n'"$rpm_name" ]] ||
  fail "printed '$output', the packages carry $deb_version and $rpm_name"
grep -qF "\"Version: $deb_version\"" <<<"$recipe" || fail "the page's comment does not say \"Version: $deb_version\""
grep -qF "\"$rpm_name\"" <<<"$recipe" || fail "the page's comment does not say \"$rpm_name\""

if [[ $failures -ne 0 ]]; then
  echo "version recipe: $failures failure(s)" >&2
  exit 1
fi
echo "version recipe: dpkg -s and rpm -q report $deb_version and $rpm_name, as the page says"
