#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test, once in the
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer
# (both presets build with warnings as errors). Run as root, the tests that
# open terminals and device directories run a second time as an ordinary
# user, where mistakes with exclusive opens and permissions show; from a
# clone that user cannot enter (root's home, a private temporary folder)
# they see it through a private mount, or are skipped with a line saying so.
#
#   ./test.sh             the default and asan presets
#   ./test.sh --tsan      the same, then the tsan preset (ThreadSanitizer) too;
#                         CORVANE_TSAN=1 ./test.sh does the same
#   ./test.sh --user-pass only the ordinary user's pass, on the default build
#                         already made
#   CORVANE_JOBS=N        build and test jobs (default: the processor count)
#
# The tracked sources are checked against clang-format first
# (scripts/check-format.sh); a difference fails the run. When tests fail,
# the end repeats what each failed test printed.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd -P)

presets=(default asan)
tsan=${CORVANE_TSAN:-0}
user_pass_only=0
for arg in "$@"; do
  case "$arg" in
    --tsan) tsan=1 ;;
    --user-pass) user_pass_only=1 ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "test.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done
[ "$tsan" = 1 ] && presets+=(tsan)
jobs=${CORVANE_JOBS:-$(nproc)}

# Whether the user nobody can read what the pass needs at these paths.
nobody_reaches() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    sh -c 'test -x "$1/build" && test -r "$1/build/CTestTestfile.cmake" && test -r "$1/test.sh"' sh "$root"
}

# The first folder above the clone that the user nobody cannot enter.
blocking_folder() {
  local path="" part
  IFS=/ read -ra parts <<<"${root#/}"
  for part in "${parts[@]}"; do
    path="$path/$part"
    [ "$path" = "$root" ] && return 1
    if ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$path"; then
      echo "$path"
      return 0
    fi
  done
  return 1
}

user_pass() {
  echo "== default: line tests as the user nobody"
  # ctest keeps its logs in the build tree; give the ordinary user a place.
  mkdir -p build/Testing/Temporary && chmod -R a+rwX build/Testing
  local run=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp TMPDIR=/tmp
             ctest --test-dir "$root/build" -L 'e2e|platform|sim' -j "$jobs" --output-on-failure)
  if nobody_reaches; then
    "${run[@]}"
    return
  fi
  # The clone lies behind a folder that user cannot enter. In a mount
  # namespace of this run alone an empty folder stands over the blocking one
  # and the clone is mounted at its own path inside it, so every absolute
  # path of the build still holds; nothing changes outside.
  local blocked stage
  if blocked=$(blocking_folder) && unshare --mount --propagation private true 2>/dev/null; then
    stage=$(mktemp -d /tmp/corvane-user-pass.XXXXXX)
    local status=0
    unshare --mount --propagation private bash -eu -c '
      blocked=$1 root=$2 stage=$3; shift 3
      mount --bind "$root" "$stage"
      mount -t tmpfs -o mode=0755 corvane-user-pass "$blocked"
      (umask 022 && mkdir -p "$root")
      mount --move "$stage" "$root"
      # The clone or its build may be closed to the user as well.
      setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sh -c "test -x \"\$1/build\" && test -r \"\$1/build/CTestTestfile.cmake\"" sh "$root" || exit 77
      exec "$@"' bash "$blocked" "$root" "$stage" "${run[@]}" || status=$?
    rmdir "$stage"
    [ "$status" -ne 77 ] && return $status
  fi
  echo "== default: line tests as the user nobody skipped: that user cannot read $root/build" \
       "(behind ${blocked:-no closed folder above the clone: the clone or its build is closed to it});" \
       "clone into a folder every user can enter to run them"
}

if [ "$user_pass_only" = 1 ]; then
  user_pass
  exit
fi

./scripts/install-deps.sh

# What the failed tests of each pass printed, kept right after the pass (the
# next ctest in the same build folder replaces its logs) and shown again at
# the very end, where a log's tail still holds it.
failures=$(mktemp -d "${TMPDIR:-/tmp}/corvane-test-sh.XXXXXX")
trap 'rm -rf "$failures"' EXIT
keep_failures() {
  ./scripts/failed-tests.sh "$1" "$2" >"$failures/$(ls "$failures" | wc -l).txt" 2>&1 || true
}

status=0
# One style: a source that clang-format would lay out otherwise fails the run
# (the tests still run, so that one report shows everything).
echo "== formatting"
if ! ./scripts/check-format.sh; then
  status=1
  echo "check-format.sh: formatting differs (see above)" >"$failures/format.txt"
fi
for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  if ! ctest --preset "$preset" -j "$jobs"; then
    status=1
    # The presets' build folders: build, build-asan, build-tsan.
    if [ "$preset" = default ]; then keep_failures build "$preset"; else keep_failures "build-$preset" "$preset"; fi
  fi
done

if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  if ! user_pass; then
    status=1
    keep_failures build "default as the user nobody"
  fi
fi
if [ "$status" -ne 0 ] && [ -n "$(ls "$failures")" ]; then
  echo "== The output of each failed test again, as ctest kept it:"
  for report in $(ls "$failures" | sort -n); do cat "$failures/$report"; done
fi
exit $status
