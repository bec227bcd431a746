#!/usr/bin/env bash
# Builds and runs the benchmarks; each figure stands beside its baseline or
# floor, measured in the same run. Arguments go to link_bench (Google
# Benchmark options). About two minutes in all.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
cmake --build --preset default -j "$jobs" --target link_bench exchange_bench firmware_image_bench scan_bench \
  firmware_load_bench network_scan_bench pcsc_bench scenario_load_bench
build/bench/exchange_bench
build/bench/link_bench "$@"
echo
build/bench/scan_bench
echo
build/bench/firmware_image_bench
echo
build/bench/firmware_load_bench
echo
build/bench/network_scan_bench
echo
build/bench/pcsc_bench
echo
build/bench/scenario_load_bench
