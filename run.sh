#!/usr/bin/env bash
# Installs what is missing, builds, starts the reader simulator with its
# built-in scenario (a Calypso transport card and an ISO 15693 tag) and opens
# the demo Tapora ("RFID Demo") on it. Without a display it says so and runs
# one `corvane scan` against the same simulator instead, as the demo's tap on
# the reader icon does; extra arguments then go to `corvane scan`, e.g.
# ./run.sh --iso15693 or --raw.
# The simulator is stopped when the program ends, also on Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The default preset's build folder; CORVANE_BUILD_DIR chooses another.
build=${CORVANE_BUILD_DIR:-build}
if [[ "$build" == build ]]; then
  cmake --preset default >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

display=no
[[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] && display=yes
if [[ $display == yes ]]; then
  # Tapora brings its pictures, sound and the trigger library along.
  cmake --build "$build" -j "$(nproc)" --target Tapora corvane-sim
else
  cmake --build "$build" -j "$(nproc)" --target corvane corvane-sim
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-run.XXXXXX")
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== Starting corvane-sim (built-in scenario) on $work/devices/SER1"
# In a session of its own, so that Ctrl-C reaches the program and this
# script, which then stop the simulator in order, rather than the simulator
# first.
launcher=()
command -v setsid >/dev/null && launcher=(setsid)
"${launcher[@]}" "$build/sim/corvane-sim" --devices "$work/devices" --device SER1 \
  --control "$work/sim.sock" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [[ -e "$work/devices/SER1" ]] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "corvane-sim did not start:" >&2
    cat "$work/sim.log" >&2
    exit 2
  fi
  sleep 0.05
done
[[ -e "$work/devices/SER1" ]] || { echo "corvane-sim did not create SER1" >&2; exit 2; }
export CORVANE_DEVICES="$work/devices"

if [[ $display == yes ]]; then
  export CORVANE_TRIGGER_SOCKET="$work/trigger.sock"
  echo "== Tapora (close the window to end)"
  echo "   cards:   socat - UNIX-CONNECT:$work/sim.sock   (remove transport, place transport, list)"
  echo "   trigger: printf press | socat - UNIX-SENDTO:$CORVANE_TRIGGER_SOCKET"
  status=0
  "$build/app/Tapora" || status=$?
  echo "== Tapora ended with exit status $status"
  exit "$status"
fi

echo "== No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running corvane scan instead of Tapora"
echo "== corvane scan $*"
status=0
"$build/cli/corvane" scan "$@" || status=$?
echo "== corvane scan ended with exit status $status (0 card read, 1 no card, 2 failure)"
exit "$status"
