#!/usr/bin/env bash
# Runs every benchmark that was built. Benchmarks measure; they never fail a build.
# BENCH_MIB and BENCH_ROUNDS set the transport benchmark's body sizes and rounds.
set -uo pipefail
build=${1:-build}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    bench_gui_*) QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$b" ;;
    # One run per body size: 256 MiB and 1 GiB.
    bench_transport) for mib in ${BENCH_MIB:-256 1024}; do "$b" "$mib" "${BENCH_ROUNDS:-10}"; echo; done ;;
    bench_discovery_walk) "$b" "$(cd "$build" && pwd)/app/halvorn" ;;
    *) "$b" ;;
  esac
  echo
done
