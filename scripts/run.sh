#!/usr/bin/env bash
# Starts the desktop program from a build folder.
set -euo pipefail
build=${1:-build}
exe="$build/app/halvorn"
if [ ! -x "$exe" ] || [ ! -x "$build/app/halvorn-window" ]; then
  echo "The desktop program is not built yet: the transport and the query engine are there, the window is not."
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: Halvorn is a desktop program; start it from an X11 session (DISPLAY is not set)."
  exit 1
fi
exec "$exe"
