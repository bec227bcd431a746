#!/usr/bin/env bash
# What `cmake --install` puts into a prefix, used as a program outside this
# tree uses it. One step per call; the steps after `install` work on the
# prefix that `install` made (its path is kept in STATE/prefix):
#
#   package_test.sh install    install the build into a fresh temporary prefix
#   package_test.sh files      the prefix's file list is the expected one
#   package_test.sh relocated  a copy of the prefix runs on its own: RUNPATHs
#                              relative to $ORIGIN, ldd finds everything in
#                              the copy, and the programs, the pkg-config file
#                              and the Python module work with the build tree
#                              out of sight
#   package_test.sh examples   examples/ built against the prefix with
#                              find_package, run against its corvane-sim
#   package_test.sh pkgconfig  a C99 program built with pkg-config's flags
#   package_test.sh man        the installed man pages render without warnings
#   package_test.sh pcsc       the installed PC/SC driver, through the installed
#                              reader.conf.d example (its DEVICENAME set to the
#                              installed simulator), in a pcscd of the step's own
#   package_test.sh cleanup    remove the prefix
#
# Settings (from CMake): BUILD, SOURCE, STATE, GENERATOR, CC, CXX,
# EXAMPLE_FLAGS (compiler flags the examples need, e.g. a sanitizer's),
# PCSCD_ENV (what pcscd needs to load the driver of a sanitised build),
# PYTHON (Debian's python3), PYTHON_ENV (what Python needs to load the
# library), PYTHON_DIR (the module's folder under the prefix),
# CONFIGURED_PREFIX (the build's install prefix), EXPECTED_FILES,
# SCENARIO_DIR.
set -euo pipefail

step=${1:?step}
: "${BUILD:?}" "${SOURCE:?}" "${STATE:?}"

# Files whose text a failure shows after its message: what the programs of
# the step printed, so that a failure in a log explains itself.
shown=()
fail() {
  echo "package_test.sh $step: $*" >&2
  local file
  for file in "${shown[@]}"; do
    [[ -e "$file" ]] || continue
    if [[ -s "$file" ]]; then
      echo "--- ${file##*/}:" >&2
      cat "$file" >&2
    else
      echo "--- ${file##*/}: (empty)" >&2
    fi
  done
  exit 1
}

prefix_of_state() {
  [[ -s "$STATE/prefix" ]] || fail "no installed prefix (the test package.install makes it)"
  cat "$STATE/prefix"
}

# A fresh folder under TMPDIR for the step, removed when it ends (with the
# simulator it started, if any).
work=
cleanup() {
  stop_sim
  [[ -n "$work" ]] && rm -rf "$work"
  return 0
}
trap cleanup EXIT
new_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-package.XXXXXX")
}

# Starts PREFIX/bin/corvane-sim on DEVICES with the scenario file (or none)
# and the trace file (or none), and waits for its "serving" line; SIM_PID is
# the simulator, SIM_LOG what it prints. The log is a file rather than a
# pipe: what it says later (a line reopened, a sanitizer's report) can
# neither fill a pipe nobody reads and stall it, nor get lost.
sim_runs=0
start_sim() {
  local prefix=$1 devices=$2 scenario=${3:-} trace=${4:-}
  local args=(--devices "$devices" --device SER1)
  [[ -n "$scenario" ]] && args+=(--scenario "$scenario")
  [[ -n "$trace" ]] && args+=(--trace "$trace")
  SIM_LOG="$work/corvane-sim-$((++sim_runs)).log"
  "$prefix/bin/corvane-sim" "${args[@]}" >"$SIM_LOG" 2>&1 </dev/null &
  SIM_PID=$!
  shown=("$SIM_LOG")
  local _
  for _ in $(seq 1000); do
    grep -q "serving " "$SIM_LOG" && return 0
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.01
  done
  fail "corvane-sim did not start"
}

# Runs the step's program NAME (a path) with its arguments; OUT holds its
# standard output. Its outputs and the simulator's log go with any failure
# that follows.
run_program() {
  local program=$1 name=${1##*/} status=0
  shift
  "$program" "$@" >"$work/$name.stdout" 2>"$work/$name.stderr" || status=$?
  shown=("$work/$name.stdout" "$work/$name.stderr" ${SIM_LOG:+"$SIM_LOG"})
  out=$(cat "$work/$name.stdout")
  ((status == 0)) || fail "$name $* exited with status $status"
}

stop_sim() {
  if [[ -n "${SIM_PID:-}" ]]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=
  fi
  SIM_LOG=
  shown=()
}

elf_files() {
  find "$1" -type f \( -perm -u+x -o -name '*.so*' \) -print | while read -r f; do
    [[ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" == '177ELF' ]] && echo "$f"
  done
}

case "$step" in
install)
  rm -f "$STATE/prefix"
  mkdir -p "$STATE"
  top=$(mktemp -d "${TMPDIR:-/tmp}/corvane-prefix.XXXXXX")
  cmake --install "$BUILD" --prefix "$top/prefix" >"$top/install.log" ||
    { cat "$top/install.log" >&2; rm -rf "$top"; fail "cmake --install failed"; }
  echo "$top/prefix" >"$STATE/prefix"
  echo "installed into $top/prefix"
  ;;

files)
  prefix=$(prefix_of_state)
  actual=$( (cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n'; \
             cd "$prefix" && find . -mindepth 1 -type d -empty -printf '%P/\n') | LC_ALL=C sort)
  expected=$(grep -v '^#' "$EXPECTED_FILES" | grep -v '^$' | LC_ALL=C sort)
  if [[ "$actual" != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$actual") | sed 's/^</missing:/; s/^>/unexpected:/' | grep -E '^(missing|unexpected)' >&2 || true
    fail "the install's file list differs from $EXPECTED_FILES"
  fi
  # The library's links: the soname names the major version.
  lib=$(find "$prefix" -name 'libWCE_Corvane.so' -type l)
  [[ -n "$lib" ]] || fail "no libWCE_Corvane.so link"
  soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [[ "$soname" == "libWCE_Corvane.so.${VERSION%%.*}" ]] || fail "soname $soname, not libWCE_Corvane.so.${VERSION%%.*}"
  [[ "$(readlink "$lib")" == "$soname" && "$(readlink "$(dirname "$lib")/$soname")" == "libWCE_Corvane.so.$VERSION" ]] ||
    fail "the links are not libWCE_Corvane.so -> $soname -> libWCE_Corvane.so.$VERSION"
  # The installed dissector is the one the build wrote, with its names (the
  # source copy refuses to load): Wireshark takes it as a plugin from the
  # personal plugin folder of a home of this step's.
  dissector=$(find "$prefix" -name corvane.lua -path '*wireshark/plugins/*')
  if command -v tshark >/dev/null; then
    new_work
    mkdir -p "$work/home/.local/lib/wireshark/plugins"
    cp "$dissector" "$work/home/.local/lib/wireshark/plugins/"
    protocols=$(HOME="$work/home" tshark -G protocols 2>"$work/tshark.err") ||
      fail "tshark with $dissector as a plugin: $(cat "$work/tshark.err")"
    grep -q $'\tcorvane$' <<<"$protocols" ||
      fail "tshark does not know the protocol corvane from $dissector: $(cat "$work/tshark.err")"
    # A scan by the installed programs, captured at both ends, read by it:
    # the Calypso selection by name, request and answer.
    start_sim "$prefix" "$work/devices" "" "$work/reader.pcapng"
    CORVANE_DEVICES="$work/devices" "$prefix/bin/corvane" --trace "$work/host.pcapng" scan >"$work/scan.out" ||
      { stop_sim; fail "corvane scan against the installed simulator: $(cat "$work/scan.out")"; }
    stop_sim
    for capture in host reader; do
      selection=$(HOME="$work/home" tshark -r "$work/$capture.pcapng" -Y 'corvane.cmd == "CV_CALYPSO_Select"' \
        -T fields -e corvane.dir -e corvane.calypso.name 2>"$work/tshark.err") ||
        fail "tshark on $capture.pcapng: $(cat "$work/tshark.err")"
      [[ "$selection" == $'0\t1TIC.ICA\n1\t' ]] ||
        fail "the installed dissector reads the selection in $capture.pcapng as '$selection': $(cat "$work/tshark.err")"
    done
  else
    echo "note: no tshark here: the installed dissector is not loaded"
  fi
  # Installed under /usr or /usr/local, the module is where Debian's python3
  # looks, so that `import corvane` needs no PYTHONPATH.
  case "$CONFIGURED_PREFIX" in
  /usr | /usr/local)
    module_dir="$CONFIGURED_PREFIX/$PYTHON_DIR"
    "$PYTHON" -c 'import site, sys; sys.exit(sys.argv[1] not in site.getsitepackages())' "$module_dir" ||
      fail "$PYTHON does not look in $module_dir, where the module goes for the prefix $CONFIGURED_PREFIX (it looks in: $("$PYTHON" -c 'import site; print(" ".join(site.getsitepackages()))'))"
    ;;
  *) echo "note: prefix $CONFIGURED_PREFIX: the module in $PYTHON_DIR needs PYTHONPATH" ;;
  esac
  echo "$(echo "$actual" | wc -l) entries as expected"
  ;;

relocated)
  prefix=$(prefix_of_state)
  new_work
  copy="$work/moved/prefix"
  mkdir -p "$work/moved"
  cp -a "$prefix" "$copy"
  problems=()
  ours='(WCE_Corvane|corvane_wince_window|Rcm2API32)[^ ]* => ([^ ]+)'
  # Every RUNPATH is relative to the object's own place.
  while read -r f; do
    runpath=$(readelf -d "$f" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    IFS=: read -ra entries <<<"$runpath"
    for entry in "${entries[@]}"; do
      [[ "$entry" == '$ORIGIN'* ]] || problems+=("${f#"$copy"/}: RUNPATH entry $entry")
    done
    # Everything it needs is found, and what is ours is found in the copy.
    while read -r line; do
      [[ "$line" == *"not found"* ]] && problems+=("${f#"$copy"/}: $line")
      if [[ "$line" =~ $ours ]]; then
        [[ "${BASH_REMATCH[2]}" == "$copy"/* ]] || problems+=("${f#"$copy"/}: ${BASH_REMATCH[1]} from ${BASH_REMATCH[2]}")
      fi
    done < <(env -u LD_LIBRARY_PATH ldd "$f" 2>&1)
  done < <(elf_files "$copy")
  ((${#problems[@]} == 0)) || { printf '%s\n' "${problems[@]}" >&2; fail "the copied prefix does not stand on its own"; }

  # The programs from the copy, with the build tree and the first prefix out
  # of sight where a mount namespace can be had (root, or user namespaces).
  cat >"$work/run.sh" <<'RUN'
set -euo pipefail
copy=$1 work=$2
export CORVANE_DEVICES="$work/devices"
unset LD_LIBRARY_PATH CORVANE_LIBRARY CORVANE_SIM
"$copy/bin/corvane" --version
"$copy/bin/corvane-sim" --devices "$CORVANE_DEVICES" --device SER1 --control "$work/sim.sock" 2>"$work/sim.log" &
sim=$!
for _ in $(seq 200); do [[ -L "$CORVANE_DEVICES/SER1" ]] && break; sleep 0.02; done
"$copy/bin/corvane" info --port SER1
# The Python module of the copy finds the copy's library and simulator.
env $PYTHON_ENV PYTHONPATH="$copy/$PYTHON_DIR" "$PYTHON" - "$copy" <<'PY'
import os, sys
import corvane
copy = sys.argv[1]
library = corvane._library.candidates()[0][1]
assert library.startswith(copy + "/"), library
assert corvane.simulator.find_program().startswith(copy + "/")
with corvane.Simulator() as sim, corvane.Reader(sim.port, devices=sim.devices) as reader:
    print("python:", corvane.version(), reader.discover().technology)
PY
pc="$(echo "$copy"/lib*/pkgconfig)"
read -r cflags < <(PKG_CONFIG_PATH="$pc" pkg-config --cflags wce_corvane)
include=$(realpath -m "${cflags#-I}")
[[ "$include" == "$copy/include" && -f "$include/wce_corvane.h" ]] ||
  { echo "pkg-config --cflags of the copy: $cflags" >&2; exit 1; }
if [[ -x "$copy/bin/Tapora" ]]; then
  # Tapora loads its trigger library from beside itself: its socket appears.
  QT_QPA_PLATFORM=offscreen CORVANE_TRIGGER_SOCKET="$work/trigger.sock" "$copy/bin/Tapora" >"$work/tapora.log" 2>&1 &
  tapora=$!
  for _ in $(seq 500); do [[ -S "$work/trigger.sock" ]] && break; kill -0 $tapora 2>/dev/null || break; sleep 0.02; done
  kill $tapora 2>/dev/null || true
  wait $tapora 2>/dev/null || true
  [[ -S "$work/trigger.sock" ]] || { echo "Tapora from the copy did not load its trigger library:" >&2; cat "$work/tapora.log" >&2; exit 1; }
  echo "Tapora started from the copy with its trigger library"
fi
kill $sim; wait $sim || true
RUN
  export PYTHON PYTHON_ENV PYTHON_DIR
  # Over each folder that must not be needed, an empty one: the source and
  # build trees and the first prefix (unless the copy lies inside one).
  hide=()
  for dir in "$SOURCE" "$BUILD" "$(dirname "$prefix")"; do
    [[ "$work" == "$dir"/* ]] && { echo "note: $dir stays in sight: the copy lies inside it"; continue; }
    inside=no
    for hidden in "${hide[@]}"; do [[ "$dir" == "$hidden"/* ]] && inside=yes; done
    [[ $inside == no ]] && hide+=("$dir")
  done
  cat >"$work/hidden.sh" <<'HIDE'
set -e
while [[ "$1" != -- ]]; do mount -t tmpfs none "$1"; echo "hidden: $1"; shift; done
shift
exec bash "$@"
HIDE
  if [[ "$(id -u)" -eq 0 ]] && unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private bash "$work/hidden.sh" "${hide[@]}" -- "$work/run.sh" "$copy" "$work"
  elif unshare --user --map-root-user --mount true 2>/dev/null; then
    unshare --user --map-root-user --mount bash "$work/hidden.sh" "${hide[@]}" -- "$work/run.sh" "$copy" "$work"
  else
    echo "note: no mount namespace here: the build tree stays in sight (the RUNPATH and ldd checks above hold)"
    bash "$work/run.sh" "$copy" "$work"
  fi
  ;;

examples)
  prefix=$(prefix_of_state)
  new_work
  for example in read_card load_firmware; do
    cmake -S "$SOURCE/examples/$example" -B "$work/$example" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
      -DCMAKE_C_FLAGS="$EXAMPLE_FLAGS" -DCMAKE_CXX_FLAGS="$EXAMPLE_FLAGS" >"$work/$example.log" 2>&1 &&
      cmake --build "$work/$example" >>"$work/$example.log" 2>&1 ||
      { cat "$work/$example.log" >&2; fail "examples/$example did not build against the installed package"; }
  done
  # The version file: a request for the next major version finds nothing.
  mkdir -p "$work/next_major"
  cat >"$work/next_major/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(next_major LANGUAGES C)
find_package(WCE_Corvane $((${VERSION%%.*} + 1)).0 REQUIRED)
CMAKE
  if cmake -S "$work/next_major" -B "$work/next_major/build" -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$CC" >"$work/next_major.log" 2>&1; then
    fail "find_package(WCE_Corvane $((${VERSION%%.*} + 1)).0) took version $VERSION"
  fi
  grep -q "$VERSION" "$work/next_major.log" || { cat "$work/next_major.log" >&2; fail "the refusal does not name $VERSION"; }
  # It links the installed library, not the build tree's. (grep reads all of
  # ldd's output: with -q it could leave early, and ldd's SIGPIPE would fail
  # the pipe under pipefail.)
  ldd "$work/read_card/read_card" | grep "=> $prefix/lib.*/libWCE_Corvane.so" >/dev/null ||
    { ldd "$work/read_card/read_card" >&2; fail "read_card does not load the installed library"; }

  export CORVANE_DEVICES="$work/devices"
  # The built-in scenario's transport card: file 07 holds one record. The
  # port goes by its name, by the library's number and, with no device
  # folder at all, by the tty's path.
  start_sim "$prefix" "$CORVANE_DEVICES"
  record=$("$PYTHON" -c 'import json, sys
cards = json.load(open(sys.argv[1]))["cards"]
files = [f for c in cards for f in c.get("calypso", {}).get("files", []) if f["sfi"] == "07"]
print(files[0]["records"][0].replace(" ", ""))' "$SCENARIO_DIR/default.json")
  tty=$(readlink "$CORVANE_DEVICES/SER1")
  for port in SER1 ser1: 101 "$tty"; do
    if [[ "$port" == /* ]]; then
      CORVANE_DEVICES="$work/no-such-folder" run_program "$work/read_card/read_card" "$port" 07
    else
      run_program "$work/read_card/read_card" "$port" 07
    fi
    echo "read_card $port: $(grep -c '^file 07 record' <<<"$out") record(s)"
    got=$(echo "$out" | sed -n 's/^file 07 record 1://p' | tr -d ' ')
    [[ -n "$record" && "$got" == "$record" ]] || fail "read_card $port: file 07 record 1 is '$got', the scenario has '$record'"
  done
  # A port that does not open is named, with the library's reason.
  status=0
  "$work/read_card/read_card" SER2 07 >"$work/missing.out" 2>"$work/missing.err" || status=$?
  shown=("$work/missing.err")
  ((status == 2)) || fail "read_card SER2 exited with $status, not 2"
  grep -q '^read_card: cannot open the reader on SER2: ' "$work/missing.err" || fail "read_card SER2 does not name the port"
  grep -q "^read_card: SER2: no entry SER2 in $CORVANE_DEVICES" "$work/missing.err" ||
    fail "read_card SER2 does not give the library's diagnostic"
  # A name that is no port is a usage error that names the forms.
  status=0
  "$work/read_card/read_card" SER10 >"$work/usage.out" 2>"$work/usage.err" || status=$?
  shown=("$work/usage.err")
  ((status == 2)) && grep -q 'SER1-SER9, COM1-COM100, USB, USB0-USB8, a tty path' "$work/usage.err" ||
    fail "read_card SER10 exited with $status and no usage line"
  stop_sim

  # A reader that takes firmware: start offset 0x1000, so an image of
  # 0x1000 + 2600 bytes sends 2600 bytes in 6 blocks.
  cat >"$work/loader.json" <<'JSON'
{"reader": {"model": "zb-7jk"}, "cards": []}
JSON
  srec_cat -generate 0 0x1A28 -repeat-string 'corvane ' -o "$work/fw.hex" -intel -obs=16 ||
    fail "srec_cat could not write the firmware file"
  start_sim "$prefix" "$CORVANE_DEVICES" "$work/loader.json"
  run_program "$work/load_firmware/load_firmware" "$work/fw.hex" "$(readlink "$CORVANE_DEVICES/SER1")"
  echo "$out"
  [[ $(grep -c '^block [0-9]* of 6 sent' <<<"$out") == 6 ]] || fail "not 6 progress lines of 6 blocks"
  grep -q '^block 6 of 6 sent, 0 bytes left$' <<<"$out" || fail "the last block did not leave 0 bytes"
  grep -q '^firmware loaded: 6 blocks; the reader answered [0-9A-F]\{4\}$' <<<"$out" || fail "no final answer"
  # The reader reports what it took: 2600 bytes.
  grep -q '^Code size: 2600$' <<<"$out" || fail "the reader does not report the 2600 bytes it took"
  ;;

pkgconfig)
  prefix=$(prefix_of_state)
  new_work
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(echo "$prefix"/lib*/pkgconfig)
  [[ "$(pkg-config --modversion wce_corvane)" == "$VERSION" ]] || fail "pkg-config --modversion is not $VERSION"
  flags=$(pkg-config --cflags --libs wce_corvane)
  libdir=$(pkg-config --variable=libdir wce_corvane)
  cat >"$work/version.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <wce_corvane.h>
#define TEXT_OF(x) #x
#define VERSION_OF(a, b, c) TEXT_OF(a) "." TEXT_OF(b) "." TEXT_OF(c)
int main(void) {
  const char* expected = VERSION_OF(CV_VERSION_MAJOR, CV_VERSION_MINOR, CV_VERSION_PATCH);
  printf("%s %s\n", CV_Get_VersionText(), CV_Get_ErrorText(CV_E_NO_ANSWER));
  return strcmp(CV_Get_VersionText(), expected) == 0 ? 0 : 1;
}
C
  # shellcheck disable=SC2086
  "$CC" -std=c99 -pedantic-errors -Wall -Wextra -Werror $EXAMPLE_FLAGS "$work/version.c" -o "$work/version" $flags \
    -Wl,-rpath,"$libdir" || fail "a C99 program does not build with: $flags"
  out=$("$work/version") || fail "the program's version is not the header's: $out"
  [[ "$out" == "$VERSION no answer from the reader before the deadline" ]] || fail "it printed: $out"
  echo "$out"
  ;;

man)
  prefix=$(prefix_of_state)
  for page in corvane corvane-sim; do
    file="$prefix/share/man/man1/$page.1"
    [[ -f "$file" ]] || fail "$page(1) is not installed"
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null) || fail "man failed on $page(1): $warnings"
    [[ -z "$warnings" ]] || { echo "$warnings" >&2; fail "$page(1) renders with warnings"; }
    text=$(MANWIDTH=80 man -E UTF-8 -l "$file" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION DEVICES "EXIT STATUS" ENVIRONMENT "SEE ALSO"; do
      grep -q "^$section" <<<"$text" || fail "$page(1) has no $section section"
    done
    grep -q "CORVANE_DEVICES" <<<"$text" || fail "$page(1) does not name CORVANE_DEVICES"
    grep -q "$BUILD" <<<"$text" && fail "$page(1) names the build folder"
    echo "$page(1): $(wc -l <<<"$text") lines, no warnings"
  done
  text=$(MANWIDTH=80 man -E UTF-8 -l "$prefix/share/man/man1/corvane.1" 2>/dev/null)
  for word in CORVANE_TRACE CORVANE_TRIGGER_SOCKET 64; do
    grep -q -- "$word" <<<"$text" || fail "corvane(1) does not tell $word"
  done
  # Every subcommand of the program has its help in the page.
  for command in $("$prefix/bin/corvane" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p'); do
    grep -q "^   corvane $command\$" <<<"$text" || fail "corvane(1) has no section for corvane $command"
  done
  ;;

pcsc)
  prefix=$(prefix_of_state)
  conf="$prefix/share/corvane/reader.conf.d/corvane"
  [[ -f "$conf" ]] || fail "no $conf"
  libpath=$(sed -n 's/^LIBPATH[[:space:]]*//p' "$conf")
  [[ "$libpath" == "$prefix/"* && -f "$libpath" ]] || fail "the example's LIBPATH $libpath is not the installed driver"
  pcscd=$(command -v pcscd || echo /usr/sbin/pcscd)
  [[ -x "$pcscd" ]] || fail "no pcscd (scripts/install-deps.sh installs it)"
  # pcscd binds /run/pcscd/pcscd.comm whatever the environment says: it runs
  # in a mount namespace of its own with a folder of the step's there, and
  # an empty folder over the USB drivers, so that the system's daemon and
  # readers stay out of it.
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "pcsc skipped: no private mount namespace here for a pcscd of this step's own"
    exit 0
  fi
  new_work
  start_sim "$prefix" "$work/devices"
  sed "s|^DEVICENAME.*|DEVICENAME   $work/devices/SER1|" "$conf" >"$work/corvane.conf"
  mkdir "$work/run" "$work/no-usb-drivers"
  unshare --mount --propagation private sh -c '
    run=$1 empty=$2; shift 2
    if [ -d /run/pcscd ]; then mount --bind "$run" /run/pcscd; else
      mount -t tmpfs -o mode=0755 corvane-pcscd /run && mkdir /run/pcscd && mount --bind "$run" /run/pcscd; fi || exit 77
    if [ -d /usr/lib/pcsc/drivers ]; then mount --bind "$empty" /usr/lib/pcsc/drivers || exit 77; fi
    exec "$@"' sh "$work/run" "$work/no-usb-drivers" env ${PCSCD_ENV:-} "$pcscd" -f -d -c "$work/corvane.conf" \
    >"$work/pcscd.log" 2>&1 </dev/null &
  pcscd_pid=$!
  shown=("$work/pcscd.log" "$SIM_LOG")
  for _ in $(seq 3000); do
    grep -q "daemon ready" "$work/pcscd.log" && break
    kill -0 $pcscd_pid 2>/dev/null || break
    sleep 0.01
  done
  grep -q "daemon ready" "$work/pcscd.log" || { kill $pcscd_pid 2>/dev/null; fail "pcscd did not start"; }
  status=0
  PCSCLITE_CSOCK_NAME="$work/run/pcscd.comm" timeout 60 pcsc_scan -r >"$work/pcsc_scan.out" 2>&1 || status=$?
  kill $pcscd_pid
  wait $pcscd_pid 2>/dev/null || true
  shown=("$work/pcsc_scan.out" "$work/pcscd.log")
  ((status == 0)) || fail "pcsc_scan -r exited with $status"
  grep -q "0: Corvane contactless reader 00 00" "$work/pcsc_scan.out" || fail "pcsc_scan does not list the reader"
  echo "pcscd took the installed driver from the installed example"
  ;;

cleanup)
  if [[ -s "$STATE/prefix" ]]; then
    rm -rf "$(dirname "$(cat "$STATE/prefix")")"
    rm -f "$STATE/prefix"
  fi
  ;;

*) fail "unknown step" ;;
esac
