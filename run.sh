#!/usr/bin/env bash
# Installs what is missing, builds, starts the reader simulator with its
# built-in scenario (a Calypso transport card and an ISO 15693 tag) and opens
# the demo Tapora ("RFID Demo") on it. Without a display that answers
# (neither DISPLAY nor WAYLAND_DISPLAY set, or nothing behind them) it says
# so and runs one `corvane scan` against the same simulator instead, as the
# demo's tap on the reader icon does; extra arguments then go to
# `corvane scan`, e.g. ./run.sh --iso15693 or --raw; Tapora is given the
# simulator's SER1.
# The simulator is stopped when the program ends, also on Ctrl-C.
# CORVANE_JOBS=N sets the build's job count (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")"
if ! ./scripts/install-deps.sh; then
  echo "run.sh: scripts/install-deps.sh could not install the packages that are missing (see above);" \
    "run it once as root, or install them with apt-get" >&2
  exit 2
fi
# The default preset's build folder; CORVANE_BUILD_DIR chooses another.
build=${CORVANE_BUILD_DIR:-build}
# In a clone of another user's, whose build folder this user may not write,
# CMake would only fail with a page of errors about files it cannot write.
writable=$build
[[ -e "$writable" ]] || writable=$(dirname "$writable")
if [[ ! -w "$writable" || (-e "$build/CMakeCache.txt" && ! -w "$build/CMakeCache.txt") ]]; then
  echo "run.sh: cannot write the build folder $(realpath -m "$build") (it belongs to $(stat -c %U "$writable"));" \
    "run it as that user, or build in a folder of yours: CORVANE_BUILD_DIR=\$HOME/corvane-build $0" >&2
  exit 2
fi
jobs=${CORVANE_JOBS:-$(nproc)}
if [[ "$build" == build ]]; then
  cmake --preset default >/dev/null
elif [[ ! -e "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# A folder configured before keeps its own settings (a sanitizer build,
# another build type); the build below configures it again when it must.

# A display that is set but dead would make Qt abort when the window opens.
source scripts/find-display.sh
FindDisplay || true

# Everything README.md then uses from the build folder: the programs (Tapora
# with its pictures, sound and trigger library), the dissector, the man
# pages and the completion.
cmake --build "$build" -j "$jobs" --target programs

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

if [[ -n "$platform" ]]; then
  export QT_QPA_PLATFORM=$platform
  # Qt wants a private runtime folder and complains when there is none.
  if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
  fi
  export CORVANE_TRIGGER_SOCKET="$work/trigger.sock"
  echo "== Tapora on $platform (close the window to end)"
  if (($# > 0)); then
    echo "== The arguments $* are for corvane scan and apply only without a display; Tapora is given" \
      "the simulator (check \"Scan for ISO 15693 cards\" or open Settings in its window)."
    echo "   To scan in this terminal instead: DISPLAY= WAYLAND_DISPLAY= $0 $(printf '%q ' "$@")"
  fi
  echo "   cards:   echo list | socat - UNIX-CONNECT:$work/sim.sock"
  echo "            (also 'remove transport', 'place transport', 'help'; without echo it reads lines you type)"
  echo "   trigger: printf press | socat - UNIX-SENDTO:$CORVANE_TRIGGER_SOCKET   (printf release to let go)"
  status=0
  "$build/app/Tapora" || status=$?
  echo "== Tapora ended with exit status $status"
  exit "$status"
fi

echo "== No display answers, so corvane scan runs instead of Tapora:"
printf '%s' "$no_display"
echo "== corvane scan $*"
status=0
"$build/cli/corvane" scan "$@" || status=$?
echo "== corvane scan ended with exit status $status (0 card read, 1 no card, 2 failure)"
exit "$status"
