#!/usr/bin/env bash
# Line and branch coverage of cmd/ and spf/ in a coverage build (g++ --coverage, its suites run),
# reported by gcovr and held: lines and branches at their floors, and each line left uncovered
# named, with its reason, in tests/coverage_exclusions.txt. The list must name uncovered lines
# only: an entry for a line now covered, gone or changed fails too.
# Exception edges are left out of the branches (a throw's unwinding, not a decision of ours), and
# so are the branches gcov finds no code for. Our switches name every value of their enum, with no
# default (-Wswitch asks for each new one) and spf::unreachable() after them: the edge gcov counts
# for a value outside the enum cannot be taken, so a switch line's branches are not counted, nor is
# the line of the unreachable() call; each case's body is counted as lines.
# Usage: scripts/coverage.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: scripts/coverage.sh BUILD_DIR}")

line_floor=99.0
branch_floor=95.0
exclusions=tests/coverage_exclusions.txt
report=$build/coverage.json

gcovr --root . --filter 'cmd/' --filter 'spf/' --exclude-throw-branches \
  --exclude-unreachable-branches --exclude-lines-by-pattern '.*\bunreachable\(\).*' \
  --exclude-branches-by-pattern '\s*switch \(.*' -j "$(nproc)" --json "$report" "$build"

python3 - "$report" "$exclusions" "$line_floor" "$branch_floor" <<'EOF'
import json, sys

report, exclusions, line_floor, branch_floor = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
files = json.load(open(report))["files"]

lines = covered_lines = branches = covered_branches = 0
uncovered = {}  # (file, line) -> source text
per_file = {}
for f in files:
    name = f["file"]
    source = open(name, encoding="utf-8").read().split("\n")
    counts = per_file.setdefault(name, [0, 0, 0, 0])
    for line in f["lines"]:
        if line.get("gcovr/noncode"):
            continue
        number = line["line_number"]
        lines += 1
        counts[0] += 1
        if line["count"] > 0:
            covered_lines += 1
            counts[1] += 1
        else:
            uncovered[(name, number)] = source[number - 1].strip()
        for branch in line["branches"]:
            branches += 1
            counts[2] += 1
            if branch["count"] > 0:
                covered_branches += 1
                counts[3] += 1

problems = []
# Entries: "FILE:LINE REASON | SOURCE TEXT"; blank lines and lines starting with # are comments.
named = {}
for at, entry in enumerate(open(exclusions, encoding="utf-8"), 1):
    entry = entry.rstrip("\n")
    if not entry.strip() or entry.startswith("#"):
        continue
    where, _, rest = entry.partition(" ")
    reason, bar, text = rest.partition(" | ")
    name, _, number = where.rpartition(":")
    if not name or not number.isdigit() or not bar or not reason.strip() or not text.strip():
        problems.append(f"{exclusions}:{at}: not 'FILE:LINE REASON | SOURCE TEXT': {entry}")
        continue
    named[(name, int(number))] = (text.strip(), at)

def moved_to(name, text):
    try:
        source = open(name, encoding="utf-8").read().split("\n")
    except OSError:
        return []
    return [str(n) for n, line in enumerate(source, 1) if line.strip() == text]

for (name, number), (text, at) in sorted(named.items()):
    if (name, number) not in uncovered:
        now = moved_to(name, text)
        hint = f" (the text is at line {', '.join(now)})" if now and str(number) not in now else ""
        problems.append(f"{exclusions}:{at}: {name}:{number} is not an uncovered line{hint}")
    elif uncovered[(name, number)] != text:
        problems.append(f"{exclusions}:{at}: {name}:{number} reads '{uncovered[(name, number)]}', "
                        f"the list says '{text}'")
for (name, number), text in sorted(uncovered.items()):
    if (name, number) not in named:
        problems.append(f"uncovered and not in {exclusions}: {name}:{number} | {text}")

line_rate = 100.0 * covered_lines / lines if lines else 100.0
branch_rate = 100.0 * covered_branches / branches if branches else 100.0
for name, (l, cl, b, cb) in sorted(per_file.items()):
    print(f"{name:32} lines {cl:4}/{l:<4} branches {cb:4}/{b:<4}")
print(f"coverage: lines {line_rate:.1f} % ({covered_lines}/{lines}), "
      f"branches {branch_rate:.1f} % ({covered_branches}/{branches})")
if line_rate < line_floor:
    problems.append(f"line coverage {line_rate:.1f} % is below the floor of {line_floor} %")
if branch_rate < branch_floor:
    problems.append(f"branch coverage {branch_rate:.1f} % is below the floor of {branch_floor} %")
for problem in problems:
    print("coverage: " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
