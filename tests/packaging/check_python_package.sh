#!/usr/bin/env bash
# Checks python3-txtwalk as a clean system gets it: in a new root that holds only the files of
# python3-txtwalk and libtxtwalk-spf0 (dpkg-deb -x) and, from this host, what their Depends name
# besides each other: python3 (its interpreter and standard library, bound read-only in a private
# mount namespace) and the shared libraries that it and the packaged library load (libc6,
# libstdc++6, libgcc-s1, libffi for ctypes, ...). No ld.so.cache, no build tree, no environment:
# the module is found where the package put it, on python3's own path, and it loads the library
# by its SONAME from the multiarch folder that libtxtwalk-spf0 fills. There it must print its
# version, the packages' version, as "import txtwalk; print(txtwalk.__version__)" does.
# Also: python3-txtwalk is Architecture: all and depends on libtxtwalk-spf0 and python3.
# Needs root (chroot, mount); exits 77 (skipped) without it.
# Usage: tests/packaging/check_python_package.sh PYTHON_DEB LIBRARY_DEB
set -euo pipefail

usage="usage: check_python_package.sh PYTHON_DEB LIBRARY_DEB"
python_deb=$(realpath "${1:?$usage}")
library_deb=$(realpath "${2:?$usage}")
failures=0
fail() { echo "FAIL python package: $*" >&2; failures=$((failures + 1)); }

[[ $(dpkg-deb -f "$python_deb" Architecture) == all ]] || fail "python3-txtwalk is not Architecture: all"
depends=$(dpkg-deb -f "$python_deb" Depends)
[[ $depends == *libtxtwalk-spf0* ]] || fail "python3-txtwalk does not depend on libtxtwalk-spf0: '$depends'"
[[ $depends == *python3* ]] || fail "python3-txtwalk does not depend on python3: '$depends'"
version=$(dpkg-deb -f "$python_deb" Version)

if [[ $EUID -ne 0 ]] || ! unshare -m true 2>/dev/null; then
  [[ $failures -eq 0 ]] || exit 1
  source "$(dirname "$0")/../../scripts/lib/skip.sh"
  skip_test "python package: the clean root needs root and a mount namespace"
fi
work=$(mktemp -d /tmp/txtwalk-python-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
# A merged /usr, as Debian 12's.
mkdir -p "$root"/usr/{bin,lib,lib64} "$root/etc" "$root/tmp"
ln -s usr/bin "$root/bin"
ln -s usr/lib "$root/lib"
ln -s usr/lib64 "$root/lib64"
dpkg-deb -x "$python_deb" "$root"
dpkg-deb -x "$library_deb" "$root"
library=$(find "$root/usr/lib" -name 'libtxtwalk-spf.so.*' -type f)

interpreter=$(readlink -f /usr/bin/python3)
stdlib=/usr/lib/$(basename "$interpreter")
cp "$interpreter" "$root$interpreter"
ln -s "$(basename "$interpreter")" "$root/usr/bin/python3"
mkdir -p "$root$stdlib"
# The shared libraries the interpreter, ctypes and the packaged library load, from this host.
ldd "$interpreter" "$stdlib"/lib-dynload/_ctypes.*.so "$library" |
  sed -n 's|.*=> \(/[^ ]*\) .*|\1|p; s|^[[:space:]]*\(/[^ ]*\) (.*|\1|p' | grep -v libtxtwalk-spf | sort -u |
  while IFS= read -r file; do
    mkdir -p "$root$(dirname "$file")"
    cp -L "$file" "$root$file"
  done

status=0
unshare -m bash -c "mount --bind -o ro '$stdlib' '$root$stdlib' &&
  env -i PATH=/usr/bin "$(command -v chroot)" '$root' python3 -c 'import txtwalk; print(txtwalk.__version__)'" \
  >"$work/out" 2>&1 || status=$?
if [[ $status -ne 0 || $(cat "$work/out") != "$version" ]]; then
  fail "in the clean root, python3 -c 'import txtwalk; print(txtwalk.__version__)' printed (status $status):" \
    "$(cat "$work/out")"
fi
[[ $failures -eq 0 ]] || exit 1
echo "python package: in a root of python3-txtwalk, libtxtwalk-spf0, python3 and the libraries they" \
  "load, 'import txtwalk; print(txtwalk.__version__)' prints $version"
