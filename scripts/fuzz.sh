#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, each on a working copy of its seed corpus.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/fuzz-out"
mkdir -p "$out"
status=0
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  work="$out/$name"
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "== $name for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -malloc_limit_mb=8192 \
      -artifact_prefix="$out/$name-" "$work" 2>"$out/$name.log"; then
    echo "$name found a failure: see $out/$name.log"
    status=1
  fi
  grep -E '^#[0-9]+.*(DONE|pulse)' "$out/$name.log" | tail -1 || true
done
exit $status
