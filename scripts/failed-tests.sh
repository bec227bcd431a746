#!/usr/bin/env bash
# Prints what each failed test of the last ctest run in a build folder
# printed, as ctest kept it (Testing/Temporary/LastTest.log, the tests named
# in LastTestsFailed.log), not a rerun. Each output is cut to its first and
# last lines, and each line to a sane width, so that a log's tail still
# shows them all.
#
#   scripts/failed-tests.sh BUILD [TITLE]   TITLE heads each test (default: BUILD)
#
# Settings: CORVANE_FAILED_HEAD, CORVANE_FAILED_TAIL (lines kept at each end,
# default 30 and 120), CORVANE_FAILED_WIDTH (characters a line keeps, 400).
set -euo pipefail

build=${1:?usage: failed-tests.sh BUILD [TITLE]}
title=${2:-$build}
logs="$build/Testing/Temporary"
failed="$logs/LastTestsFailed.log"

if [[ ! -s "$failed" ]]; then
  echo "== $title: no failed tests are listed in $failed"
  exit 0
fi
if [[ ! -r "$logs/LastTest.log" ]]; then
  echo "== $title: the failed tests are $(cut -d: -f2- "$failed" | paste -sd ' '), but $logs/LastTest.log is missing"
  exit 0
fi

awk -v title="$title" -v head="${CORVANE_FAILED_HEAD:-30}" -v tail="${CORVANE_FAILED_TAIL:-120}" \
    -v width="${CORVANE_FAILED_WIDTH:-400}" '
  # LastTestsFailed.log: "NUMBER:NAME" a line.
  FNR == NR {
    name = $0
    sub(/^[0-9]+:/, "", name)
    if (!(name in wanted)) order[++count] = name
    wanted[name] = 1
    next
  }
  # A section of LastTest.log starts with "N/M Test: NAME"; a test repeated
  # (--repeat) keeps its last section.
  /^[0-9]+\/[0-9]+ Test: / {
    name = $0
    sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
    current = (name in wanted) ? name : ""
    if (current != "") { lines[current] = 0; seen[current] = 1; took[current] = "" }
    in_output = 0
    next
  }
  current == "" { next }
  !in_output && /^Output:$/ { in_output = 1; getline; next }  # the dashes under it
  in_output && /^<end of output>$/ { in_output = 0; next }
  in_output {
    line = $0
    if (length(line) > width) line = substr(line, 1, width) " [cut]"
    text[current, ++lines[current]] = line
    next
  }
  /^Test time = / { took[current] = $4 " " $5; next }
  END {
    for (k = 1; k <= count; ++k) {
      name = order[k]
      if (!(name in seen)) {
        printf "== %s: %s: no output kept in LastTest.log\n", title, name
        continue
      }
      printf "== %s: %s failed%s; it printed:\n", title, name, took[name] != "" ? " after " took[name] : ""
      n = lines[name]
      for (i = 1; i <= n; ++i) {
        if (n > head + tail && i == head + 1) {
          printf "[... %d lines cut ...]\n", n - head - tail
          i = n - tail
          continue
        }
        print text[name, i]
      }
    }
  }' "$failed" "$logs/LastTest.log"
