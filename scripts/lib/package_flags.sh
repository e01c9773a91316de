#!/usr/bin/env bash
# Prints one of dpkg-buildflags' values (CPPFLAGS, CXXFLAGS, LDFLAGS, ...) as the Debian package's
# rules set them up, so that other builds can use the package's very flags.
# Usage: scripts/lib/package_flags.sh VARIABLE [DEBIAN_DIR]   (default: packaging/debian)
set -euo pipefail

variable=${1:?usage: scripts/lib/package_flags.sh VARIABLE [DEBIAN_DIR]}
debian=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/packaging/debian}
printf 'include %s/rules\nprint-flags:\n\t@dpkg-buildflags --get %s\n' "$debian" "$variable" |
  make -s -f - print-flags
