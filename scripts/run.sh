#!/usr/bin/env bash
# Installs what is needed, builds the three programs (kt22, kt22ctl and kt22-sim, into build/bin)
# and the rest of what `cmake --install build` installs (the man pages, the changelog), and starts the tool beside a simulated module: kt22-sim answers as station 1 at 9600 baud on a
# pseudo-terminal linked as COM1; kt22 runs until its window is closed, then the simulator is
# stopped. Without a display, kt22 runs on a virtual X display (Xvfb) whose number and authority
# file are printed, so that any X client (a VNC server, a screenshot tool) can reach the window.
#
# Variables: KT22_BUILD_DIR (build), KT22_JOBS (the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${KT22_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "${KT22_JOBS:-$(nproc)}" --target kt22_installed

BIN="$BUILD/bin"
private=$(mktemp -d "${TMPDIR:-/tmp}/kt22-run.XXXXXX")
# Qt wants a private runtime folder; without one every program warns at start.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 700 "$private/runtime"
  export XDG_RUNTIME_DIR="$private/runtime"
fi
simlog="$private/sim.log"
"$BIN/kt22-sim" --port 1 --baud 9600 >"$simlog" 2>&1 &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$private"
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
echo "run.sh: the programs are in $BIN; for kt22ctl in another shell: export PATH=\"$PWD/$BIN:\$PATH\""

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$BIN/kt22"
else
  # A free display number, and an authority file of our own for it.
  n=99
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  auth="$private/Xauthority"
  echo "run.sh: no display: kt22 runs on the virtual display :$n (Xvfb, 1280x1024)." >&2
  echo "run.sh: reach it with DISPLAY=:$n XAUTHORITY=$auth, for example" >&2
  echo "run.sh:   DISPLAY=:$n XAUTHORITY=$auth xwd -root | convert xwd:- kt22.png   (a screenshot; x11-apps, imagemagick)" >&2
  echo "run.sh:   x11vnc -display :$n -auth $auth   (a VNC server on port 5900; x11vnc)" >&2
  echo "run.sh: stop it with Ctrl+C" >&2
  xvfb-run -n "$n" -f "$auth" -s "-screen 0 1280x1024x24" "$BIN/kt22"
fi
