#!/usr/bin/env bash
# Checks the hardening of the packaged binary: every line of hardening-check must say "yes",
# except the lines this toolchain cannot turn to yes, and each of those only when its reason
# still holds:
#   Fortify Source functions: every call the compiler could check it proved safe (fixed-size
#     buffers) or could not size (heap buffers), so no __*_chk form is imported. Held when
#     the package's flags do fortify a call with a size known only at run time (a probe).
#   Stack clash protection: hardening-check looks for the probing loop that frames of many pages
#     get; our one frame above a page (resolv.conf's 4 KiB read buffer) gets a single unrolled
#     probe. Held when every compile unit was built with -fstack-clash-protection, the binary
#     holds that probe, and the package's flags do give a 64 KiB frame its loop (a probe).
#   Control flow integrity: Debian 12's glibc start files (Scrt1.o, crti.o, crtn.o) carry no
#     IBT/SHSTK property, so the linker drops the CET marker of every program. Held when every
#     compile unit was built with -fcf-protection=full and a probe linked with the same flags
#     is refused the marker by those three files alone.
# Usage: tests/packaging/check_hardening.sh BINARY DEBUG_FILE RULES_DIR
#   DEBUG_FILE  the binary's separate debug file (from the -dbgsym package)
#   RULES_DIR   the debian/ folder whose rules set the flags
set -euo pipefail

binary=${1:?usage: check_hardening.sh BINARY DEBUG_FILE RULES_DIR}
debug=${2:?usage: check_hardening.sh BINARY DEBUG_FILE RULES_DIR}
rules_dir=${3:?usage: check_hardening.sh BINARY DEBUG_FILE RULES_DIR}
for tool in hardening-check readelf objdump dpkg-buildflags g++ make; do
  command -v "$tool" >/dev/null || { echo "hardening: '$tool' is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/txtwalk-hardening.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The package's flags, as its rules export them to dpkg-buildflags.
flags=$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/package_flags.sh
cxxflags=$("$flags" CXXFLAGS "$rules_dir")
cppflags=$("$flags" CPPFLAGS "$rules_dir")
ldflags=$("$flags" LDFLAGS "$rules_dir")
[[ -n $cxxflags && -n $cppflags ]] || { echo "hardening: no flags from $rules_dir/rules" >&2; exit 1; }

failures=0
fail() { echo "FAIL hardening: $*" >&2; failures=$((failures + 1)); }

# Every compile unit of ours records the flags it was built with.
# (readelf fails on a debug file's missing program interpreter, after the dump.)
{ readelf --debug-dump=info "$debug" 2>/dev/null || true; } | sed -n 's/.*DW_AT_producer.*: GNU C++/GNU C++/p' |
  sort -u >"$work/producers"
[[ -s $work/producers ]] || fail "no compile unit in $debug"
every_unit_has() {
  ! grep -qv -- " $1" "$work/producers"
}

probe() {
  # shellcheck disable=SC2086
  g++ $cppflags $cxxflags -x c++ - -c -o "$work/$1.o" <<<"$2"
}

line_ok() {
  local line=$1
  case $line in
  *": yes"*) return 0 ;;
  "Fortify Source functions: no, only unprotected functions found!" | \
    "Fortify Source functions: unknown, no protectable libc functions used")
    probe fortify '#include <unistd.h>
      char buffer[64];
      long f(int fd, unsigned long n) { return read(fd, buffer, n); }'
    readelf -s "$work/fortify.o" >"$work/fortify.symbols"
    grep -qw __read_chk "$work/fortify.symbols" ||
      { echo "  the package's flags do not fortify read(2) into a 64-byte buffer" >&2; return 1; }
    readelf --dyn-syms "$binary" >"$work/binary.symbols"
    ! grep -q '__[a-z_]*_chk' "$work/binary.symbols" ;;
  "Stack clash protection: unknown, no -fstack-clash-protection instructions found")
    every_unit_has -fstack-clash-protection ||
      { echo "  a compile unit was built without -fstack-clash-protection" >&2; return 1; }
    objdump -d "$binary" >"$work/binary.s"
    grep -q 'orq *[$]0x0,(%rsp)' "$work/binary.s" ||
      { echo "  the binary holds no stack probe" >&2; return 1; }
    probe stack 'void use(char *); void f() { char frame[65536]; use(frame); }'
    objdump -d "$work/stack.o" >"$work/stack.s"
    grep -q 'orq *[$]0x0,(%rsp)' "$work/stack.s" ||
      { echo "  the package's flags emit no stack probe for a 64 KiB frame" >&2; return 1; } ;;
  "Control flow integrity: no, not found!")
    every_unit_has -fcf-protection=full ||
      { echo "  a compile unit was built without -fcf-protection=full" >&2; return 1; }
    probe cet 'int main() { return 0; }'
    # shellcheck disable=SC2086
    g++ $ldflags "$work/cet.o" -static-libstdc++ -static-libgcc -Wl,-z,cet-report=warning \
      -o "$work/cet" 2>"$work/cet.log"
    sed -n 's|.*/\([^/]*\): warning: missing IBT and SHSTK properties|\1|p' "$work/cet.log" |
      sort >"$work/cet.missing"
    printf '%s\n' Scrt1.o crti.o crtn.o >"$work/cet.expected"
    cmp -s "$work/cet.missing" "$work/cet.expected" ||
      { echo "  lacking the CET marker: $(tr '\n' ' ' <"$work/cet.missing")" >&2; return 1; } ;;
  *) return 1 ;;
  esac
}

# hardening-check fails on a "no" line; the lines are judged here.
{ hardening-check "$binary" || true; } | tail -n +2 | sed 's/^ *//' >"$work/report"
while IFS= read -r line; do
  if line_ok "$line"; then
    echo "hardening: $line"
  else
    fail "$line"
  fi
done <"$work/report"
[[ $(wc -l <"$work/report") -eq 7 ]] || fail "hardening-check gave $(wc -l <"$work/report") lines, not 7"
readelf -S "$binary" >"$work/sections"
grep -q '\.comment' "$work/sections" && fail "the binary has a .comment section"

if [[ $failures -ne 0 ]]; then
  echo "hardening: $failures failure(s)" >&2
  exit 1
fi
echo "hardening: $(basename "$binary"): every line yes or exempt for its checked reason; no .comment"
