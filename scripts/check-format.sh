#!/usr/bin/env bash
# Checks that every tracked C and C++ source is as clang-format (the tree's
# .clang-format) writes it, and names each file that is not; exit 1 then.
# Hand-aligned tables stand between "clang-format off" and "clang-format on".
#   scripts/check-format.sh          the whole tree
#   scripts/check-format.sh --fix    reformat what differs instead
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
[ "${1:-}" = --fix ] && fix=1
command -v clang-format >/dev/null || { echo "check-format.sh: clang-format is not installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v -E '^fuzz/(corpus|regressions)/')
else
  mapfile -t files < <(find . -path ./fuzz/corpus -prune -o -path ./fuzz/regressions -prune -o \
                         -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print |
                       sed 's|^\./||' | sort)
fi
if [ "$fix" = 1 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over every file; its complaints name the files that differ.
mapfile -t differ < <(clang-format --dry-run -Werror "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  echo "check-format.sh: ${#differ[@]} file(s) differ from clang-format's layout (scripts/check-format.sh --fix, or git clang-format):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
