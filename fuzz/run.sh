#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs one of them.
# Usage: fuzz/run.sh [target] [libFuzzer options...]   (default fuzz_link_answer, 60 s)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
target=${1:-fuzz_link_answer}
shift || true
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz --target "$target" -j "$(nproc)"
mkdir -p build-fuzz/corpus/"$target"
build-fuzz/fuzz/"$target" build-fuzz/corpus/"$target" -max_total_time=60 "$@"
