#!/usr/bin/env bash
# Writes cmake/audio-path-order.txt, the functions the engine runs in the blocks where notes start and
# the blocks after them, which the deliverables' link lays out next to each other (see
# cmake/AudioPathLayout.cmake). Run it again when the audio path changes much: a function missing from
# the list still works, it just lies elsewhere in the module.
# Needs valgrind and a Release build of marlin_bench: scripts/audio-path-order.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/bench/marlin_bench
out=cmake/audio-path-order.txt
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
[ -x "$bench" ] || { echo "no $bench: build the marlin_bench target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The named sounds first (the engine's common path and the usual modules), then every factory sound.
for group in NoteOn NoteOnBank; do
  valgrind --tool=callgrind --demangle=no --toggle-collect='*noteOnBlock*' --toggle-collect='*heldBlock*' \
    --callgrind-out-file="$work/$group.out" "$bench" --benchmark_filter="^$group/" \
    --benchmark_min_time=0.0001 >"$work/$group.log" 2>&1
  callgrind_annotate --inclusive=no --threshold=100 "$work/$group.out" >"$work/$group.txt"
done

# Each group's functions by instructions run, most first; a function listed once keeps its first place.
# Only functions of the project's namespace are laid out: the framework's are compiled elsewhere.
/usr/bin/python3 - "$work/NoteOn.txt" "$work/NoteOnBank.txt" >"$out" <<'EOF'
import re, sys
seen = []
for path in sys.argv[1:]:
    for line in open(path):
        m = re.match(r"\s*[\d,]+ \([ \d.%]+\)\s+\S*?:(_Z\w{0,3}2kt\S+)", line)
        if m and m.group(1) not in seen:
            seen.append(m.group(1))
print("\n".join(".text." + name for name in seen))
EOF
echo "$(wc -l <"$out") functions in $out"
