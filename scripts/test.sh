#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# the release build, then the processor suite (where the host, message and audio threads meet)
# and the graph suite under ThreadSanitizer, then the core and processor suites under AddressSanitizer and UBSan, then
# every fuzz target (clang, with both sanitizers) on its seed corpus.
# MARLIN_TSAN=0, MARLIN_SANITIZERS=0 or MARLIN_FUZZ=0 skips the matching stage;
# MARLIN_FUZZ_SECONDS sets how long each fuzz target runs (30 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# Parallel jobs that fit this machine: never more than its cores, and one for every $1 GB of the
# memory available when a stage starts (a sanitizer build of one framework file takes well over
# 1 GB, so those stages allow 2 GB a job; the release build about 1 GB). Always at least one.
jobs_for() {
  local cores available_kb n
  cores=$(nproc)
  available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
  n=$(( ${available_kb:-0} / ($1 * 1024 * 1024) ))
  if [ -z "$available_kb" ] || [ "$n" -gt "$cores" ]; then n=$cores; fi
  if [ "$n" -lt 1 ]; then n=1; fi
  echo "$n"
}
jobs=$(jobs_for 1)

# Runs a GoogleTest program in $1 parallel shards (its tests split between them, each shard a process of
# its own), in the program's folder; prints each failing shard's output and fails if any shard failed.
# The suites that cross threads are long under a sanitizer, and one process would use one core.
run_shards() {
  local shards=$1 program=$2 dir name i failed=0
  shift 2
  dir=$(dirname "$program"); name=$(basename "$program")
  local out; out=$(mktemp -d)
  local pids=()
  for (( i = 0; i < shards; i++ )); do
    (cd "$dir" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "./$name" "$@" > "$out/$i.log" 2>&1) &
    pids+=($!)
  done
  for (( i = 0; i < shards; i++ )); do
    if ! wait "${pids[$i]}"; then
      echo "Shard $i of $shards of $name failed:" >&2
      cat "$out/$i.log" >&2
      failed=1
    fi
  done
  rm -rf "$out"
  [ "$failed" = 0 ] && echo "$name: all $shards shards passed"
  return "$failed"
}
shards_for() { local n; n=$(jobs_for "$1"); [ "$n" -gt 8 ] && n=8; echo "$n"; }

bash scripts/deps.sh
export MARLIN_REQUIRE_SEARCH_MODEL=1
if [ -x scripts/test-deps.sh ]; then bash scripts/test-deps.sh; fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
# The processor suite again, three times in a shuffled order: no test may depend on another.
LC_ALL=C run_shards "$(shards_for 1)" build/tests/plugin/marlin_processor_tests --gtest_repeat=3 --gtest_shuffle --gtest_brief=1

if [ "${MARLIN_TSAN:-1}" = "1" ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARLIN_TSAN=ON \
        -DMARLIN_BUILD_BENCH=OFF -DMARLIN_BUILD_PLUGINS=OFF
  cmake --build build-tsan -j "$(jobs_for 2)" --target marlin_processor_tests marlin_ui_graph_tests
  LC_ALL=C TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_shards "$(shards_for 2)" build-tsan/tests/plugin/marlin_processor_tests --gtest_brief=1
  # The graph's note ring is written at audio rate and read by the editor's frame loop.
  (cd build-tsan/tests/ui/graph && LC_ALL=C TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ./marlin_ui_graph_tests --gtest_brief=1)
fi

# The sanitizer builds keep line tables only: a report still names every frame's file and line, and
# the build takes half the disk (with full debug information every test program under AddressSanitizer
# is 200-470 MB, the build over 6 GB).
if [ "${MARLIN_SANITIZERS:-1}" = "1" ]; then
  df -h . | tail -n 1
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLIN_SANITIZE=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DMARLIN_BUILD_BENCH=OFF -DMARLIN_BUILD_PLUGINS=OFF
  cmake --build build-asan -j "$(jobs_for 2)"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --test-dir build-asan -j "$(jobs_for 2)" --output-on-failure --timeout 900 -LE slow
fi

if [ "${MARLIN_FUZZ:-1}" = "1" ]; then
  df -h . | tail -n 1
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DMARLIN_FUZZ=ON -DMARLIN_SANITIZE=ON -DMARLIN_BUILD_BENCH=OFF -DMARLIN_BUILD_PLUGINS=OFF
  cmake --build build-fuzz -j "$jobs" --target marlin_fuzzers
  # Every target built, whoever added it: marlin_<what>_fuzzer on tests/data/fuzz/<what>/. New inputs
  # go to a scratch folder so that the seed corpus in the tree stays as it is.
  for fuzzer in build-fuzz/tests/fuzz/marlin_*_fuzzer; do
    [ -x "$fuzzer" ] || continue
    what=$(basename "$fuzzer"); what=${what#marlin_}; what=${what%_fuzzer}
    corpus="$root/tests/data/fuzz/$what"
    [ -d "$corpus" ] || { echo "No seed corpus for $fuzzer: $corpus" >&2; exit 1; }
    scratch=$(mktemp -d)
    options=(-max_total_time="${MARLIN_FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
             -artifact_prefix="$scratch/")
    if [ -f "tests/fuzz/$what.dict" ]; then options+=(-dict="tests/fuzz/$what.dict"); fi
    # Seeds too large to keep in the tree (tests/fuzz/<what>_seeds.py writes them) join the corpus.
    corpora=("$corpus")
    generated=""
    if [ -f "tests/fuzz/${what}_seeds.py" ]; then
      generated=$(mktemp -d)
      python3 "tests/fuzz/${what}_seeds.py" "$generated"
      corpora+=("$generated")
      # Without it libFuzzer cuts every input to 1 MB, the large seeds too.
      options+=(-max_len="$(find "$generated" -type f -printf '%s\n' | sort -n | tail -n 1)")
    fi
    echo "Fuzzing $what for ${MARLIN_FUZZ_SECONDS:-30} s (findings go to $scratch)"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" LC_ALL=C \
      "$fuzzer" "${options[@]}" "$scratch" "${corpora[@]}"
    rm -rf "$scratch" ${generated:+"$generated"}
  done
fi
echo "All MARLIN tests passed ($root)."
