#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it. The order, lowest
# first: base, net, tls, http, query and certcheck (side by side), discovery,
# then the front ends app and cli. Nothing below app includes Qt, nor does cli.
set -euo pipefail
root=${1:-.}
cd "$root"
declare -A allowed=(
  [base]="base"
  [net]="base net"
  [tls]="base net tls"
  [http]="base net tls http"
  [query]="base net tls http query"
  [certcheck]="base net tls http certcheck"
  [discovery]="base net tls http query certcheck discovery"
  [cli]="base net tls http query certcheck discovery cli"
)
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    inc=$(sed -E 's/.*#include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$hit")
    if [[ " ${allowed[$layer]} " != *" $inc "* ]]; then
      echo "$hit: $layer must not include $inc/"
      status=1
    fi
  done < <(grep -nE '#include[[:space:]]*"[^"/]+/' "$layer"/*.h "$layer"/*.cpp 2>/dev/null || true)
  if grep -nE '#include[[:space:]]*<Q' "$layer"/*.h "$layer"/*.cpp 2>/dev/null; then
    echo "$layer includes Qt"
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
