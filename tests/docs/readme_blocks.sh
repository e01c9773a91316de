# Sourced by the documentation checks: takes a recipe out of a Markdown page as it is written.
#
#   doc_block FILE MARKER   prints the first fenced block after the line that starts with
#                           "<!-- MARKER", without its fences; exits with a message when there is
#                           none, so that a renamed marker cannot leave a check with nothing to run.
doc_block() {
  local file=$1 marker=$2 block
  block=$(awk -v marker="<!-- $marker" '
    index($0, marker) == 1 { marked = 1; next }
    marked && !inside && /^```/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside' "$file")
  if [[ -z $block ]]; then
    echo "no block after the marker '<!-- $marker' in $file" >&2
    exit 1
  fi
  printf '%s\n' "$block"
}
