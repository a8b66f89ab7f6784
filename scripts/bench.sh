#!/usr/bin/env bash
# Runs every benchmark that was built. Benchmarks measure; they never fail a build.
# BENCH_MIB sets the transport benchmark's body sizes; BENCH_ROUNDS the rounds
# of the process-timing benchmarks (10 by default; fewer for a quick look).
set -uo pipefail
build=${1:-build}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    bench_gui_format) "$b" ;;  # a window under an X server of its own
    bench_gui_*) QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$b" ;;
    # One run per body size: 256 MiB and 1 GiB.
    bench_transport) for mib in ${BENCH_MIB:-256 1024}; do "$b" "$mib" "${BENCH_ROUNDS:-10}"; echo; done ;;
    bench_small_queries) "$b" "$build/app/halvorn" "$here/integration-servers.sh" ;;
    bench_kept_connections | bench_check_connections | bench_dav_check) "$b" "$here/integration-servers.sh" ;;
    # BENCH_EARLIER: an earlier build's halvorn, for the exchanges before and after.
    bench_discover_servers) "$b" "$build/app/halvorn" "$here/integration-servers.sh" ${BENCH_EARLIER:+"$BENCH_EARLIER"} ;;
    bench_window_x11) "$b" "$build/app/halvorn-window" "$build/bench/bare_window" ;;
    bench_checkserver_x11) "$b" "$build/app/halvorn-window" "$here/integration-servers.sh" ;;
    bench_history_x11 | bench_history_start_x11 | bench_compare_x11) "$b" "$build/app/halvorn-window" ;;
    bench_discovery_walk) "$b" "$(cd "$build" && pwd)/app/halvorn" ;;
    *) "$b" ;;
  esac
  echo
done
