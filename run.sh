#!/usr/bin/env bash
# Installs what is missing, builds, and runs the library end to end over a
# pseudo-terminal against a scripted reader.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "== Opening a session on SER1 over a pseudo-terminal and exchanging scrambled frames"
ctest --test-dir build -R 'SessionEndToEnd' --output-on-failure
echo "== Done: the library opened SER1 through \$CORVANE_DEVICES, keyed the link and exchanged frames."
