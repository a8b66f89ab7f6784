#!/usr/bin/env bash
# Runs every benchmark that was built. Benchmarks measure; they never fail a build.
set -uo pipefail
build=${1:-build}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    bench_gui_*) QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$b" ;;
    *) "$b" ;;
  esac
  echo
done
