#!/bin/sh
# The reader library stands on the platform layer alone: neither it nor
# anything it loads needs the dialog framework or Qt, which only the demo
# uses. Any such dependency (a link to the dialogs, a Qt library pulled in
# through one) shows in what the loader resolves for it.
#   needs_no_window_framework.sh LIBRARY
set -eu
library=$1
needs=$(env -u LD_LIBRARY_PATH ldd "$library") || { echo "ldd $library failed: $needs" >&2; exit 1; }
bad=$(printf '%s\n' "$needs" | grep -E 'libQt|dialogs' || true)
if [ -n "$bad" ]; then
  printf '%s needs the window framework:\n%s\n' "$library" "$bad" >&2
  exit 1
fi
symbols=$(nm -D --undefined-only "$library" | grep -E 'CDialog|CWnd|Qt' || true)
if [ -n "$symbols" ]; then
  printf '%s leaves dialog or Qt symbols to be resolved:\n%s\n' "$library" "$symbols" >&2
  exit 1
fi
echo "$library: no dialog framework, no Qt"
