#!/usr/bin/env bash
# Installs what is missing, builds, starts the reader simulator with its
# built-in scenario (a Calypso transport card and an ISO 15693 tag) and runs
# one `corvane scan` against it, as the demo's tap on the reader icon does.
# Extra arguments go to `corvane scan`, e.g. ./run.sh --iso15693 or --raw.
# The simulator is stopped when the scan ends, also on Ctrl-C.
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
cmake --build "$build" -j "$(nproc)" --target corvane corvane-sim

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
# In a session of its own, so that Ctrl-C reaches the scan and this script,
# which then stop the simulator in order, rather than the simulator first.
launcher=()
command -v setsid >/dev/null && launcher=(setsid)
"${launcher[@]}" "$build/sim/corvane-sim" --devices "$work/devices" --device SER1 >"$work/sim.log" 2>&1 &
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

echo "== corvane scan $*"
status=0
CORVANE_DEVICES="$work/devices" "$build/cli/corvane" scan "$@" || status=$?
echo "== corvane scan ended with exit status $status (0 card read, 1 no card, 2 failure)"
exit "$status"
