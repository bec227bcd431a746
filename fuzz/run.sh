#!/usr/bin/env bash
# Builds the fuzz targets with the fuzz preset (clang, libFuzzer, every
# library instrumented, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs them for a chosen time.
#
#   fuzz/run.sh [options] [target...]     default: every target
#     -t, --time SECONDS   fuzzing time per target (default 60; 0 with --merge:
#                          only minimise what earlier runs found)
#     -j, --jobs N         targets run at the same time (default 4)
#     --merge              afterwards, minimise each target's corpus back into
#                          fuzz/corpus/<target>/ (commit what it changed)
#     --list               list the targets and exit
#     -h, --help           this text
#   Anything after -- goes to every libFuzzer run (e.g. -- -max_len=512).
#
# Each target fuzzes a working corpus in build-fuzz/corpus/<target>/, seeded
# from fuzz/corpus/<target>/ and fuzz/regressions/<target>/; what it finds
# lands in build-fuzz/findings/<target>/ and its log in build-fuzz/logs/.
# A finding goes into fuzz/regressions/<target>/ once it is mended, where
# ctest replays it in every build.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=4
merge=0
targets=()
extra=()
all_targets() {
  sed -n 's/^ *corvane_fuzz_target(\(fuzz_[a-z_0-9]*\) .*/\1/p' fuzz/CMakeLists.txt
}
while [ $# -gt 0 ]; do
  case "$1" in
    -t|--time) seconds=$2; shift 2 ;;
    -j|--jobs) jobs=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    --list) all_targets; exit 0 ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; extra=("$@"); break ;;
    -*) echo "fuzz/run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz/run.sh: --time takes whole seconds, not '$seconds'" >&2; exit 2 ;; esac
case "$jobs" in ''|*[!0-9]*|0) echo "fuzz/run.sh: --jobs takes a count from 1, not '$jobs'" >&2; exit 2 ;; esac
[ "$seconds" = 0 ] && [ "$merge" = 0 ] && { echo "fuzz/run.sh: --time 0 only goes with --merge" >&2; exit 2; }
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(all_targets)
for t in "${targets[@]}"; do
  all_targets | grep -x "$t" >/dev/null || { echo "fuzz/run.sh: no fuzz target '$t' (fuzz/run.sh --list)" >&2; exit 2; }
done

./scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}" -j "$(nproc)"

out=build-fuzz
mkdir -p "$out/logs"
run_one() {
  local t=$1
  local corpus=$out/corpus/$t findings=$out/findings/$t
  mkdir -p "$corpus" "$findings"
  for seeds in fuzz/corpus/"$t" fuzz/regressions/"$t" "$out"/fuzz/seeds/"$t"; do
    [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  done
  local dict=()
  [ -f fuzz/dict/"$t".dict ] && dict=(-dict=fuzz/dict/"$t".dict)
  # -fork=1 with -ignore_crashes: a finding is saved and the run goes on.
  "$out"/fuzz/"$t" "$corpus" -max_total_time="$seconds" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings"/ "${dict[@]}" \
    ${extra[@]+"${extra[@]}"} >"$out/logs/$t.log" 2>&1 || true
  local found
  found=$(find "$findings" -type f | wc -l)
  local last
  last=$(grep -E '^#[0-9]+' "$out/logs/$t.log" | tail -1 || true)
  echo "$t: ${seconds}s, ${found} finding(s) in $findings; ${last:-no progress line}"
}

running=0
[ "$seconds" = 0 ] && targets_to_run=() || targets_to_run=("${targets[@]}")
for t in ${targets_to_run[@]+"${targets_to_run[@]}"}; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

if [ "$merge" = 1 ]; then
  for t in "${targets[@]}"; do
    [ -d "$out/corpus/$t" ] || continue
    # The committed seeds stay as they are; what the runs found is added
    # only where it reaches something they do not.
    fresh=$out/merge/$t
    rm -rf "$fresh" && mkdir -p "$fresh"
    [ -d fuzz/corpus/"$t" ] && cp fuzz/corpus/"$t"/* "$fresh"/ 2>/dev/null
    if "$out"/fuzz/"$t" -merge=1 "$fresh" "$out/corpus/$t" >"$out/logs/$t.merge.log" 2>&1; then
      mkdir -p fuzz/corpus/"$t" && cp -n "$fresh"/* fuzz/corpus/"$t"/ 2>/dev/null || true
      echo "$t: $(find fuzz/corpus/"$t" -type f | wc -l) input(s) in fuzz/corpus/$t"
    else
      echo "$t: merging failed, fuzz/corpus/$t left as it was (see $out/logs/$t.merge.log)" >&2
    fi
  done
fi
