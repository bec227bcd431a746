#!/bin/sh
# The layer check on a small tree of its own: it names exactly the includes
# that run up the tiers or name no folder, and fails.
set -u
out=$(python3 "$1/scripts/check-layers.py" "$1/tests/scripts/layers")
status=$?
[ "$status" -eq 1 ] || { echo "expected exit status 1, got $status"; exit 1; }
printf '%s\n' "$out" | diff -u "$1/tests/scripts/layers/expected.txt" - || exit 1
