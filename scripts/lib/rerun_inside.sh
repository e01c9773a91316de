# Sourced by the scripts that first prepare on the host (set up, build) and then go on inside a
# private namespace: they run themselves again through scripts/lib/in_netns.sh, with --inside last.
#
#   inside_namespace ARG...      true when ARG... ends in --inside: this is the run inside. It
#                                then checks that the namespace is private (netns_guard.sh) and
#                                exits with a message when it is not, so that --inside given by
#                                hand on the host starts no name server there.
#   rerun_inside SCRIPT ARG...   replaces this process with SCRIPT ARG... --inside, run through
#                                scripts/lib/in_netns.sh.
inside_namespace() {
  [[ $# -gt 0 && ${!#} == --inside ]] || return 1
  "$(dirname "${BASH_SOURCE[0]}")/netns_guard.sh" "$(basename "$0")" || exit 1
}

rerun_inside() {
  exec "$(dirname "${BASH_SOURCE[0]}")/in_netns.sh" "$@" --inside
}
