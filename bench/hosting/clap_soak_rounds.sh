#!/bin/bash
# Runs marlin_clap_soak in alternated rounds (one run of each mode per round, in the order given) and
# sums them up per mode: the over-budget blocks, where their time went, the machine's stolen time and
# the median block cost (the median over the rounds of each run's median). The machine's own load moves
# every mode alike only when they alternate: compare round by round, not against another hour's runs.
#
#   clap_soak_rounds.sh SOAK MARLIN.clap ROUNDS OUT mode[:amount]...     e.g. ... 9 out.txt control reloads
set -euo pipefail
if [ $# -lt 5 ]; then
    echo "usage: $0 SOAK MARLIN.clap ROUNDS OUT mode[:amount]..." >&2
    exit 2
fi
soak=$1 clap=$2 rounds=$3 out=$4
shift 4
: > "$out"
for round in $(seq 1 "$rounds"); do
    for m in "$@"; do
        mode=${m%%:*}
        amount=${m#*:}
        [ "$amount" = "$m" ] && amount=""
        # shellcheck disable=SC2086 # an empty amount is no argument
        echo "round $round $("$soak" "$clap" "$mode" 20 64 35 $amount)" >> "$out"
    done
done
python3 - "$out" <<'EOF'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r"round (\d+) (\w+)", line)
    if not m:
        continue
    field = lambda name: float(re.search(name + r" ([0-9.]+)", line).group(1))
    runs.setdefault(m.group(2), []).append({
        "over": int(field("over budget")), "lost": int(field("lost")), "slept": int(field("slept")),
        "queued": int(field("queued")), "slow": int(field("ran slow")), "stolen": field("stolen"),
        "near": field(r"near a load \d+ blocks, median"), "apart": field(r"apart \d+ blocks, median"),
        "inside": field(r"inside process\(\)"), "losing": int(field("losing a tenth")),
        "working": field("main thread working")})
# A costlier sound spends more time inside process() and so is caught more often by the same machine:
# the rates per 1,000 blocks of that time compare modes whose sounds differ.
for mode, rs in runs.items():
    total = lambda key: sum(r[key] for r in rs)
    inside = max(total("inside"), 1e-9)
    print(f"{mode:8} runs {len(rs)}: over budget {[r['over'] for r in rs]} sum {total('over')}"
          f" (lost {total('lost')}, slept {total('slept')}, queued {total('queued')}, ran slow {total('slow')});"
          f" per 1,000 blocks inside process(): over budget {1000 * total('over') / inside:.1f}, losing a tenth {1000 * total('losing') / inside:.1f};"
          f" stolen core-s median {statistics.median(r['stolen'] for r in rs):.2f};"
          f" block median near a load {statistics.median(r['near'] for r in rs):.4f}, apart {statistics.median(r['apart'] for r in rs):.4f};"
          f" main thread working {statistics.median(r['working'] for r in rs):.1f}%")
modes = list(runs)
for mode in modes[1:]:
    pairs = list(zip(runs[modes[0]], runs[mode]))
    print(f"{mode} against {modes[0]}, round by round: more over-budget blocks in {sum(b['over'] > a['over'] for a, b in pairs)},"
          f" fewer in {sum(b['over'] < a['over'] for a, b in pairs)}, as many in {sum(b['over'] == a['over'] for a, b in pairs)}")
EOF
