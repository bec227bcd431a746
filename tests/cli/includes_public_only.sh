#!/bin/sh
# The corvane tool is a client of the public header and of the shared layers
# alone: each of its sources may include "wce_corvane.h", protocol/,
# firmware/, scan/, util/temp_dir.h, wince/window.h (the message window of
# the firmware progress) and cli/ itself. Anything else of the tree (the
# library's layers, the simulator, the platform's other headers), in quotes
# or in angle brackets, is named with its file and line.
#   includes_public_only.sh SOURCE_ROOT FOLDER
set -eu
root=$1
folder=$2
[ -d "$folder" ] || { echo "$folder: no such folder" >&2; exit 1; }

# The tree's include roots: its top folders and the platform layers' own.
roots=$(
  for dir in "$root"/*/ "$root"/platform/*/include/*/ "$root"/platform/*/*/include/*/; do
    [ -d "$dir" ] && basename "$dir"
  done | sort -u | tr '\n' ' ')

files=$(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
[ -n "$files" ] || { echo "$folder: no sources" >&2; exit 1; }

# shellcheck disable=SC2086 # one argument per file; the tree's names have no blanks
awk -v roots="$roots" '
  BEGIN { n = split(roots, list, " "); for (k = 1; k <= n; ++k) root[list[k]] = 1 }
  function allowed(path) {
    return path == "wce_corvane.h" || path == "util/temp_dir.h" || path == "wince/window.h" ||
           path ~ /^(protocol|firmware|scan|cli)\//
  }
  match($0, /^[ \t]*#[ \t]*include[ \t]*["<][^">]*[">]/) {
    text = substr($0, RSTART, RLENGTH)
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", text)
    kind = substr(text, 1, 1)
    path = substr(text, 2, length(text) - 2)
    if (allowed(path)) next
    # In angle brackets: a system or third-party header unless it starts
    # with a root of the tree.
    if (kind == "<") {
      top = path; sub(/\/.*/, "", top)
      if (top == path || !(top in root)) next
    }
    printf "%s:%d: #include %s: not the public header or a shared layer\n", FILENAME, FNR, text > "/dev/stderr"
    bad = 1
  }
  END { exit bad }
' $files
echo "$folder: the public header and the shared layers only"
