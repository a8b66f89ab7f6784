#!/usr/bin/env bash
# Runs every benchmark that was built. Benchmarks measure; they never fail a build.
# BENCH_MIB and BENCH_ROUNDS set the transport benchmark's body size and rounds.
set -uo pipefail
build=${1:-build}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    bench_gui_*) QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$b" ;;
    bench_transport) "$b" "${BENCH_MIB:-256}" "${BENCH_ROUNDS:-5}" ;;
    bench_discovery_walk) "$b" "$(cd "$build" && pwd)/app/halvorn" ;;
    *) "$b" ;;
  esac
  echo
done
