#!/usr/bin/env bash
# Prints the README's many-domains recipe: the first sh block after its marker line, as written.
# Fails when there is none. The recipe's check (tests/docs/check_many_domains.sh) and its
# measurement (scripts/many_domains.sh) both run what this prints.
# Usage: scripts/many_domains_recipe.sh README
set -euo pipefail
readme=${1:?usage: many_domains_recipe.sh README}
recipe=$(awk '/^<!-- many-domains recipe/ { marked = 1; next }
              marked && /^```sh$/ { inside = 1; next }
              inside && /^```$/ { exit }
              inside' "$readme")
if [[ $recipe != *xargs* ]]; then
  echo "many_domains_recipe.sh: no recipe found in $readme" >&2
  exit 1
fi
printf '%s\n' "$recipe"
