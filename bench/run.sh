#!/usr/bin/env bash
# Builds and runs the benchmarks; each figure stands beside its baseline.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target link_bench
build/bench/link_bench "$@"
