#!/usr/bin/env bash
# Line and branch coverage of cmd/ and spf/ in a coverage build (g++ --coverage, its suites run),
# reported by gcovr and held: each line left uncovered named, with its reason, in
# tests/coverage_exclusions.txt, and the other lines and their branches at the floors. The list
# must name uncovered lines only: an entry for a line now covered, gone or changed fails too.
# Both figures are printed: over every line, and over the lines the list does not name.
# Exception edges are left out of the branches (a throw's unwinding, not a decision of ours), and
# so are the branches gcov finds no code for. Our switches name every value of their enum, with no
# default (-Wswitch asks for each new one) and spf::unreachable() after them: the edge gcov counts
# for a value outside the enum cannot be taken, so a switch line's branches are not counted, nor is
# the line of the unreachable() call; each case's body is counted as lines.
# The threads test's counts are not read (its build folder's uncounted/, where GCOV_PREFIX puts
# them): its two threads update the same counters without a lock.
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
  --exclude-branches-by-pattern '\s*switch \(.*' --exclude-directories '.*/uncounted$' \
  -j "$(nproc)" --json "$report" "$build"

python3 - "$report" "$exclusions" "$line_floor" "$branch_floor" <<'EOF'
import json, sys

report, exclusions = sys.argv[1], sys.argv[2]
line_floor, branch_floor = float(sys.argv[3]), float(sys.argv[4])
problems = []

# Entries: "FILE:LINE REASON | SOURCE TEXT"; blank lines and lines starting with # are comments.
named = {}  # (file, line) -> (source text, line of the list)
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

def source_of(name):
    try:
        return open(name, encoding="utf-8").read().split("\n")
    except OSError:
        return []

# [lines, covered, branches, covered] over every line, and over the lines the list does not name.
every, counted = [0, 0, 0, 0], [0, 0, 0, 0]
per_file = {}
uncovered = {}  # (file, line) -> source text
for f in json.load(open(report))["files"]:
    name = f["file"]
    source = source_of(name)
    mine = per_file.setdefault(name, [0, 0, 0, 0])
    for line in f["lines"]:
        if line.get("gcovr/noncode"):
            continue
        number = line["line_number"]
        ran = line["count"] > 0
        if not ran:
            uncovered[(name, number)] = source[number - 1].strip()
        taken = sum(1 for branch in line["branches"] if branch["count"] > 0)
        figures = [1, int(ran), len(line["branches"]), taken]
        for total in (every, mine) + (() if (name, number) in named and not ran else (counted,)):
            for i, value in enumerate(figures):
                total[i] += value

for (name, number), (text, at) in sorted(named.items()):
    if (name, number) not in uncovered:
        now = [str(n) for n, line in enumerate(source_of(name), 1) if line.strip() == text]
        hint = f" (the text is at line {', '.join(now)})" if now and str(number) not in now else ""
        problems.append(f"{exclusions}:{at}: {name}:{number} is not an uncovered line{hint}")
    elif uncovered[(name, number)] != text:
        problems.append(f"{exclusions}:{at}: {name}:{number} reads '{uncovered[(name, number)]}', "
                        f"the list says '{text}'")
for (name, number), text in sorted(uncovered.items()):
    if (name, number) not in named:
        problems.append(f"uncovered and not in {exclusions}: {name}:{number} | {text}")

def rate(covered, total):
    return 100.0 * covered / total if total else 100.0

for name, (l, cl, b, cb) in sorted(per_file.items()):
    print(f"{name:32} lines {cl:4}/{l:<4} branches {cb:4}/{b:<4}")
for what, (l, cl, b, cb) in (("every line", every), ("the lines not named", counted)):
    print(f"coverage of {what}: lines {rate(cl, l):.1f} % ({cl}/{l}), "
          f"branches {rate(cb, b):.1f} % ({cb}/{b})")
line_rate, branch_rate = rate(counted[1], counted[0]), rate(counted[3], counted[2])
if line_rate < line_floor:
    problems.append(f"line coverage {line_rate:.1f} % is below the floor of {line_floor} %")
if branch_rate < branch_floor:
    problems.append(f"branch coverage {branch_rate:.1f} % is below the floor of {branch_floor} %")
for problem in problems:
    print("coverage: " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
