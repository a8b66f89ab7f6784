#!/bin/bash
# Runs a command on a private Xvfb server with Qt's X11 platform: what only a
# real X server has (the PRIMARY selection) cannot be tested offscreen.
set -u
if ! command -v Xvfb >/dev/null; then
  if [ "${CI:-}" = true ]; then echo "Xvfb is missing (scripts/install-deps.sh test)" >&2; exit 1; fi
  echo "Xvfb is missing: skipped"
  exit 77
fi
dir=$(mktemp -d)
mkfifo "$dir/display"
Xvfb -displayfd 5 -nolisten tcp -screen 0 1280x800x24 5>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
if ! read -r -t 20 display <"$dir/display"; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
