# shellcheck shell=bash
# Sourced: the tree's sources and their time, in one place for the package builds (the packages'
# own time stamps come from their changelogs).
#   source_files ROOT          the files to build from, NUL-separated, relative to ROOT: git's
#                              tracked and untracked-but-not-ignored ones, or without git every
#                              file outside build folders (build*/, and any with a CMakeCache.txt)
#   source_date_epoch ROOT     SOURCE_DATE_EPOCH when set, else the last commit's time, else the
#                              newest source file's
#   copy_source_tree ROOT DEST the sources copied to DEST (made, must not exist yet)

# True when ROOT is the top of a git work tree: a tree unpacked inside another repository's folder
# (a package build's, under the release checks' repository) is not that repository's.
is_git_top() {
  local top
  top=$(git -C "$1" rev-parse --show-toplevel 2>/dev/null) && [[ $top == "$(cd "$1" && pwd -P)" ]]
}

source_files() {
  if is_git_top "$1"; then
    # Files deleted but not yet committed are not sources any more.
    git -C "$1" ls-files -z --cached --others --exclude-standard |
      (cd "$1" && while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done; true)
  else
    # A build tree is recognised by its CMakeCache.txt, whatever its name (a package build's
    # obj-x86_64-linux-gnu/, say).
    (cd "$1" && find . \( -path './build*' -o -path './.git' -o \
      \( -type d -exec test -e '{}/CMakeCache.txt' ';' \) \) -prune -o -type f -print0)
  fi
}

source_date_epoch() {
  if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
    echo "$SOURCE_DATE_EPOCH"
  elif is_git_top "$1"; then
    git -C "$1" log -1 --format=%ct
  else
    (cd "$1" && find . -path './build*' -prune -o -type f -printf '%T@\n' | sort -n | tail -n 1 |
      cut -d. -f1)
  fi
}

copy_source_tree() {
  mkdir "$2"
  (cd "$1" && source_files . | xargs -0 cp --parents -t "$2")
}
