#!/usr/bin/env bash
# Installs what is needed, builds, and starts the tool beside a simulated module: kt22-sim answers
# as station 1 at 9600 baud on a pseudo-terminal linked as COM1; kt22 runs until its window is
# closed, then the simulator is stopped. Without a display, kt22 runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${KT22_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target kt22 kt22-sim

SIM="$BUILD/sim/kt22-sim"
APP="$BUILD/src/app/kt22"
simlog=$(mktemp)
"$SIM" --port 1 --baud 9600 >"$simlog" 2>&1 &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -f "$simlog"
}
trap stop_sim EXIT

# The simulator prints one start line once its COM1 link is in place.
started=
for _ in $(seq 100); do
  if grep -q '^kt22-sim: .* baud$' "$simlog"; then started=1; break; fi
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$started" ]; then
  cat "$simlog" >&2
  echo "run.sh: the simulator did not start" >&2
  exit 1
fi
grep -m1 '^kt22-sim: .* baud$' "$simlog"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$APP"
else
  echo "run.sh: no display: kt22 runs under xvfb-run (stop it with Ctrl+C)" >&2
  xvfb-run -a "$APP"
fi
