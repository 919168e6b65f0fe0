#!/usr/bin/env bash
# The test command.
#
#   bash scripts/test.sh          installs what is missing, builds the normal build (build/) and runs
#                                 the whole test suite but the browser tests (label browser); ends
#                                 with CTest's summary line
#   bash scripts/test.sh --deep   the deep pass: each libFuzzer target of tests/fuzz for a bounded
#                                 time (build-fuzz/, clang with AddressSanitizer and
#                                 UndefinedBehaviorSanitizer), then the whole test suite built with
#                                 both sanitizers (build-asan/), browser tests included (chromium and
#                                 poppler-utils are installed for them) and the check that the Win32
#                                 platform code compiles (label cross; MinGW-w64 is installed for it);
#                                 ends with CTest's summary line
#
# CI (.ci/run) runs the first and then the second. The first failure stops the run. A test that
# skipped (CTest lists it as skipped) fails the pass when it must run there (see must_run below).
#
# Variables (all optional):
#   KT22_BUILD_DIR       build folder of the normal build (build)
#   KT22_ASAN_BUILD_DIR  build folder of the sanitizer build (build-asan)
#   KT22_FUZZ_BUILD_DIR  build folder of the fuzz targets (build-fuzz)
#   KT22_FUZZ_SECONDS    seconds each fuzz target runs (30)
#   KT22_JOBS            parallel compile jobs (the number of cores)
#   KT22_TEST_JOBS       tests run at once (quick pass: eight times the number of cores, since most
#                        tests spend their time waiting on a serial line in real time, not computing:
#                        the whole run keeps about two thirds of two cores busy, and a test that keeps
#                        a core busy reserves two places with CTest's PROCESSORS property; deep pass:
#                        the number of cores)
#
# Builds go through ccache when it is installed (scripts/install-deps.sh installs it), so a second
# build of unchanged sources, in any folder or a fresh clone, is quick.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

mode=quick
case "${1:-}" in
  "") ;;
  --deep) mode=deep ;;
  -h|--help) sed -n '2,/^set -e/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "test.sh: unknown option $1 (try --help)" >&2; exit 1 ;;
esac

if [ "$mode" = deep ]; then
  bash scripts/install-deps.sh --deep
else
  bash scripts/install-deps.sh
fi

BUILD=${KT22_BUILD_DIR:-build}
ASAN_BUILD=${KT22_ASAN_BUILD_DIR:-build-asan}
FUZZ_BUILD=${KT22_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${KT22_JOBS:-$(nproc)}
if [ "$mode" = quick ]; then
  TEST_JOBS=${KT22_TEST_JOBS:-$((8 * $(nproc)))}
else
  # Sanitized code keeps a core busy far longer per test: one test per core.
  TEST_JOBS=${KT22_TEST_JOBS:-$(nproc)}
fi
export QT_QPA_PLATFORM=offscreen
# Only the ports that a test links in its own ports folder exist (each test sets this too).
export KT22_ONLY_LINKED_PORTS=1
# Qt wants a private runtime folder; without one every program warns at start.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kt22-runtime.XXXXXX")
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

# The tests that must run in this pass, one name a line: a test that skips (QSKIP; CTest lists it
# as skipped) where it could have run hides what it proves. The full-disk tests (they skip where no
# small disk can be mounted) when running as root; the PostgreSQL record tests; in the deep pass,
# the browser tests (label browser) and the Windows compile check (label cross), whose programs it
# installs.
must_run() {
  local dir=$1
  if [ "$(id -u)" = 0 ]; then
    grep -l 'SMALLDISK_OR_SKIP' tests/*/tst_*.cpp
  fi
  grep -l '"pgserver.h"' tests/*/tst_*.cpp
  if [ "$mode" = deep ]; then
    ctest --test-dir "$dir" -N -L 'browser|cross' | sed -n 's/^ *Test *#[0-9]*: *\([^ /]*\).*/\1.cpp/p'
  fi
}

# Fails when a test that must run here (must_run) was skipped in the run whose log is given.
check_not_skipped() {
  local dir=$1 log=$2
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ /]*\).* (Skipped)$/\1/p' "$log" | sort -u)
  [ -n "$skipped" ] || return 0
  local status=0 name
  for name in $(must_run "$dir" | sed 's|.*/||; s|\.cpp$||' | sort -u); do
    if grep -qx "$name" <<<"$skipped"; then
      echo "test.sh: $name was skipped, but it must run here (see its output above)" >&2
      status=1
    fi
  done
  return "$status"
}

# Runs CTest in the given build folder with the given arguments and ends with its summary line.
run_ctest() {
  local dir=$1
  shift
  mkdir -p "$dir/Testing"
  local status=0
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$TEST_JOBS" "$@" \
    | tee "$dir/Testing/last-run.log" || status=$?
  check_not_skipped "$dir" "$dir/Testing/last-run.log" || status=1
  # CTest's summary line once more, as the last line of the run.
  grep -E '^[0-9]+% tests passed' "$dir/Testing/last-run.log" | tail -1 || true
  return "$status"
}

if [ "$mode" = quick ]; then
  echo "== Normal build and the whole test suite ($BUILD)"
  start=$SECONDS
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
  echo "   built in $((SECONDS - start)) s"
  # Tests that drive a real browser, and the Windows compile check, belong to the deep pass.
  run_ctest "$BUILD" -LE 'browser|cross'
  exit
fi

echo "== Fuzz targets (clang, libFuzzer, ASan + UBSan; $FUZZ_BUILD)"
cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKT22_FUZZ=ON -DKT22_BUILD_TESTS=OFF -DKT22_BUILD_BENCH=OFF \
  -DKT22_FUZZ_SECONDS="${KT22_FUZZ_SECONDS:-30}" >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS" --target kt22_fuzzers
ctest --test-dir "$FUZZ_BUILD" -L fuzz --no-tests=error -j "$JOBS" --output-on-failure
# Executions, speed and coverage of each target, from libFuzzer's final figures.
for log in "$FUZZ_BUILD"/tests/fuzz/work/*/fuzz.log; do
  name=$(basename "$(dirname "$log")")
  done_line=$(grep -E 'DONE +cov:' "$log" | tail -1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(sed -n 's/.*\(cov: [0-9]* ft: [0-9]*\).*/\1/p' <<<"$done_line")
  printf '   %-16s %10s runs %7s exec/s  %s\n' "$name" "$runs" "$speed" "$cov"
done

echo "== Whole test suite with AddressSanitizer + UndefinedBehaviorSanitizer ($ASAN_BUILD)"
# Each test's time limit is scaled for the slower sanitized code (KT22_TEST_TIMEOUT_SCALE, 4 here).
cmake -S . -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKT22_SANITIZE=ON -DKT22_BUILD_BENCH=OFF -DKT22_UNITY_BUILD=OFF >/dev/null
cmake --build "$ASAN_BUILD" -j "$JOBS"
# ASan holds freed memory in quarantine (256 MB by default); a smaller one keeps resident memory
# close to the program's own, so the tests that bound memory under a flood still measure it.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_init_order=1:quarantine_size_mb=8
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp
run_ctest "$ASAN_BUILD"
