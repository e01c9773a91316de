# shellcheck shell=bash disable=SC2154  # $work, $name_server: the caller's; $server_pid: servers.sh's
# Sourced by the documentation checks, after scripts/lib/servers.sh.
#
#   doc_block FILE MARKER      prints the first fenced block after the line that starts with
#                              "<!-- MARKER", without its fences; exits with a message when there
#                              is none, so that a renamed marker cannot leave a check with nothing
#                              to run.
#   serve NAME SCENARIO ADDRESS...
#                              runs the test name server ($name_server) answering from the text
#                              SCENARIO on each ADDRESS:53, logging to $work/NAME.log; the server
#                              that serve started before is stopped first.
#   queries NAME [PATTERN]     how many queries server NAME logged (whose lines hold PATTERN).
#   txt_rules NAME RECORD...   scenario lines that answer NAME with one TXT record per RECORD.
#   timeout_stand_in           puts a "timeout" in $work/bin that takes the recipes' "timeout 300"
#                              and waits 3 s instead of five minutes; any other limit fails.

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

serving=
serve() {
  local name=$1 scenario=$2 address listen=()
  shift 2
  [[ -z $serving ]] || server_stop "$serving"
  for address in "$@"; do listen+=(--listen "$address:53"); done
  printf '%s\n' "$scenario" >"$work/$name.scenario"
  rm -f "$work/$name.ready"
  server_start "$work/$name.out" "$name_server" "${listen[@]}" --scenario "$work/$name.scenario" \
    --log "$work/$name.log" --ready-file "$work/$name.ready" --max-seconds 100
  serving=$server_pid
  server_wait "test name server" 10 "$work/$name.out" server_ready_file "$work/$name.ready"
}

queries() { grep -c -- "${2:-}" "$work/$1.log" || true; }

txt_rules() {
  local name=$1 record
  shift
  echo "name $name"
  for record in "$@"; do
    record=${record//\\/\\\\}
    echo "  txt \"${record//\"/\\\"}\""
  done
}

timeout_stand_in() {
  local real_timeout
  real_timeout=$(command -v timeout)
  mkdir -p "$work/bin"
  cat >"$work/bin/timeout" <<EOF
#!/usr/bin/env bash
[[ \$1 == 300 ]] || { echo "timeout stand-in: the recipe asked for \$1 s, not 300" >&2; exit 125; }
shift
exec "$real_timeout" 3 "\$@"
EOF
  chmod +x "$work/bin/timeout"
}
