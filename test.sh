#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test, once in the
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Run as root, the tests that open terminals and device directories run a
# second time as an ordinary user, where mistakes with exclusive opens and
# permissions show.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
status=0
for preset in default asan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done

if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  echo "== default: line tests as the user nobody"
  # ctest keeps its logs in the build tree; give the ordinary user a place.
  mkdir -p build/Testing/Temporary && chmod -R a+rwX build/Testing
  setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp \
    ctest --test-dir build -L 'e2e|platform|sim' -j "$jobs" --output-on-failure || status=1
fi
exit $status
