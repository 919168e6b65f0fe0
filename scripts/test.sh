#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite. Ends with CTest's summary line.
#
# Three builds, each in its own folder, run in this order (the first failure stops the run):
#   1. the fuzz targets, built with clang, AddressSanitizer and UndefinedBehaviorSanitizer, each
#      run for a bounded time on its seed corpus (build-fuzz; KT22_FUZZ_SECONDS per target);
#   2. the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan);
#   3. the normal build and the whole test suite (build), whose summary line ends the run.
# KT22_SKIP_SANITIZERS=1 runs only the third.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/install-deps.sh

BUILD=${KT22_BUILD_DIR:-build}
ASAN_BUILD=${KT22_ASAN_BUILD_DIR:-build-asan}
FUZZ_BUILD=${KT22_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen

if [ "${KT22_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== Fuzz targets (clang, libFuzzer, ASan + UBSan)"
  cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKT22_FUZZ=ON -DKT22_BUILD_TESTS=OFF -DKT22_BUILD_BENCH=OFF \
    -DKT22_FUZZ_SECONDS="${KT22_FUZZ_SECONDS:-30}" >/dev/null
  cmake --build "$FUZZ_BUILD" -j "$JOBS" --target kt22_fuzzers
  ctest --test-dir "$FUZZ_BUILD" -L fuzz -j "$JOBS" --output-on-failure
  # Executions, speed and coverage of each target, from libFuzzer's final figures.
  for log in "$FUZZ_BUILD"/tests/fuzz/work/*/fuzz.log; do
    name=$(basename "$(dirname "$log")")
    done_line=$(grep -E 'DONE +cov:' "$log" | tail -1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(sed -n 's/.*\(cov: [0-9]* ft: [0-9]*\).*/\1/p' <<<"$done_line")
    printf '   %-16s %10s runs %7s exec/s  %s\n' "$name" "$runs" "$speed" "$cov"
  done

  echo "== Whole test suite with AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKT22_SANITIZE=ON -DKT22_BUILD_BENCH=OFF >/dev/null
  cmake --build "$ASAN_BUILD" -j "$JOBS"
  (
    # ASan holds freed memory in quarantine (256 MB by default); a smaller one keeps resident memory
    # close to the program's own, so the tests that bound memory under a flood still measure it.
    export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_init_order=1:quarantine_size_mb=8
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp
    ctest --test-dir "$ASAN_BUILD" --output-on-failure --timeout 600
  )
fi

echo "== Whole test suite"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
mkdir -p Testing
status=0
ctest --output-on-failure --timeout 300 | tee Testing/last-run.log || status=$?
# CTest's summary line once more, as the last line of the run.
grep -E '^[0-9]+% tests passed' Testing/last-run.log | tail -1 || true
exit "$status"
