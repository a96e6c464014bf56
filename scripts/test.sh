#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# the release build, then the processor suite (where the host, message and audio threads meet)
# under ThreadSanitizer, then the core and processor suites under AddressSanitizer and UBSan.
# MARLIN_TSAN=0 or MARLIN_SANITIZERS=0 skips the matching stage.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/deps.sh
export MARLIN_REQUIRE_SEARCH_MODEL=1
if [ -x scripts/test-deps.sh ]; then bash scripts/test-deps.sh; fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

if [ "${MARLIN_TSAN:-1}" = "1" ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARLIN_TSAN=ON \
        -DMARLIN_BUILD_BENCH=OFF -DMARLIN_BUILD_PLUGINS=OFF
  cmake --build build-tsan -j "$jobs" --target marlin_processor_tests
  (cd build-tsan/tests/plugin && LC_ALL=C TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ./marlin_processor_tests --gtest_brief=1)
fi

if [ "${MARLIN_SANITIZERS:-1}" = "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLIN_SANITIZE=ON \
        -DMARLIN_BUILD_BENCH=OFF -DMARLIN_BUILD_PLUGINS=OFF
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 -LE slow
fi
echo "All MARLIN tests passed ($root)."
