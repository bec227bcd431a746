#!/usr/bin/env bash
# The bash completion (tools/bash-completion/corvane) as bash runs it: the
# script is sourced, `complete -p` names its function for each program, and
# the function is called with COMP_WORDS and COMP_CWORD set as bash sets
# them at a Tab; what it leaves in COMPREPLY is held to the expected words.
#   completion_test.sh SCRIPT CORVANE CORVANE_SIM [TAPORA]
set -uo pipefail
script=${1:?completion script} corvane=${2:?corvane} sim=${3:?corvane-sim} tapora=${4:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The programs by their names, as a user types them.
mkdir -p "$work/bin"
ln -s "$corvane" "$work/bin/corvane"
ln -s "$sim" "$work/bin/corvane-sim"
[[ -n "$tapora" ]] && ln -s "$tapora" "$work/bin/Tapora"
export PATH="$work/bin:$PATH"

# A device folder, scenario and firmware files to complete from.
mkdir -p "$work/devices" "$work/files/scenarios" "$work/files/firmware/old"
ln -s /dev/null "$work/devices/SER1"
ln -s /dev/null "$work/devices/COM3"
ln -s /dev/null "$work/devices/USB0"
ln -s /nonexistent "$work/devices/SER2"   # dangling: still an entry
touch "$work/devices/README"              # not a device name
touch "$work/files/scenarios/"{transport.json,tag.json,notes.txt}
touch "$work/files/firmware/"{reader.hex,reader.s19,reader.a04,notes.txt}
export CORVANE_DEVICES="$work/devices"
export CORVANE_COMPLETION_TEST_KEY=A0A1A2A3A4A5

# shellcheck disable=SC1090
source "$script" || { echo "sourcing $script failed" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  ((++failures))
}

for program in corvane corvane-sim ${tapora:+Tapora}; do
  [[ "$(complete -p "$program" 2>/dev/null)" == "complete -F _corvane $program" ]] ||
    fail "complete -p $program: '$(complete -p "$program" 2>&1)'"
done

# What a Tab after LINE offers (a trailing blank starts a new word), one a
# line, sorted.
offered() {
  local line=$1 function
  read -ra COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | grep -v '^$' | LC_ALL=C sort
}

# The subcommands and the options a help lists, read here in a way of the
# test's own: the words under "Subcommands:", the --options anywhere in the
# lines under "Options:" and "Global options:" (those every level takes).
listed_subcommands() { "$@" --help | awk '/^Subcommands:/{on=1; next} /^[^ ]/{on=0} on && /^  [a-z]/{print $1}' | LC_ALL=C sort; }
listed_options() {
  "$@" --help | awk '/^(Global o|O)ptions:/{on=1; next} /^[^ ]/{on=0} on' | grep -o -E '(^|[ ,])--?[a-zA-Z][a-z0-9-]*' |
    sed 's/^[ ,]//' | LC_ALL=C sort -u
}

expect() {
  local line=$1 expected=$2 got
  got=$(offered "$line")
  [[ "$got" == "$(printf '%s' "$expected" | LC_ALL=C sort)" ]] ||
    fail "'$line<Tab>' offers [$(echo $got)], not [$(echo $expected)]"
}

# Every subcommand and option of every help, at every level.
walk() {
  local subcommands sub
  subcommands=$(listed_subcommands "$@")
  [[ -n "$subcommands" ]] && expect "$* " "$subcommands"
  expect "$* -" "$(listed_options "$@")"
  for sub in $subcommands; do walk "$@" "$sub"; done
}
[[ -n "$(listed_subcommands corvane)" ]] || fail "corvane --help lists no subcommands"
walk corvane
expect "corvane-sim -" "$(listed_options corvane-sim)"
[[ -n "$tapora" ]] && expect "Tapora --" "--help
--port"

cd "$work/files" || exit 1
# Subcommands by their start; options and their values passed over.
expect "corvane mi" "mifare"
expect "corvane mifare load-key --key" "--key-env
--key-file
--key-slot"
expect "corvane --trace t.txt sc" "scan"
expect "corvane mifare read --port SER1 " ""
# Ports: the device folder's names, USB for its USB devices, paths.
expect "corvane info --port " "COM3
SER1
SER2
USB
USB0"
expect "corvane info --port S" "SER1
SER2"
expect "corvane info --port=U" "USB
USB0"
expect "corvane info --port /dev/nul" "/dev/null"
[[ -n "$tapora" ]] && expect "Tapora --port C" "COM3"
# Scenario files, folders and files of the firmware commands.
expect "corvane-sim --scenario scenarios/" "scenarios/tag.json
scenarios/transport.json"
expect "corvane-sim --devices " "firmware
scenarios"
expect "corvane fw load firmware/" "firmware/old
firmware/reader.a04
firmware/reader.hex
firmware/reader.s19"
expect "corvane fw check firmware/reader." "firmware/reader.a04
firmware/reader.hex
firmware/reader.s19"
expect "corvane fw convert firmware/reader.hex firmware/" "firmware/notes.txt
firmware/old
firmware/reader.a04
firmware/reader.hex
firmware/reader.s19"
expect "corvane --trace scenarios/n" "scenarios/notes.txt"
expect "corvane felica dump --output scenarios/t" "scenarios/tag.json
scenarios/transport.json"
expect "corvane mifare load-key --key-env CORVANE_COMPLETION_" "CORVANE_COMPLETION_TEST_KEY"
# Dumps, key files and dictionaries are files.
expect "corvane mifare restore scenarios/n" "scenarios/notes.txt"
expect "corvane mifare diff --keys scenarios/t" "scenarios/tag.json
scenarios/transport.json"
expect "corvane mifare dump --output scenarios/n" "scenarios/notes.txt"
expect "corvane mifare keys --dict firmware/n" "firmware/notes.txt"
# Nothing is made up for values of no known kind.
expect "corvane raw --param " ""

if ((failures > 0)); then
  echo "$failures completion(s) differ" >&2
  exit 1
fi
echo "every completion as expected"
