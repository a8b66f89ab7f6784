#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it. The order, lowest
# first: base, then davdata (vCard and iCalendar data, over base alone) and
# net side by side, tls, http, query and certcheck (side by side), discovery,
# then format (which compares multistatus answers through discovery's reader),
# servercheck (whose reports use format's JSON), then the command line (cli)
# and the window's folders: app/lineview, app/memory, app/checkflow,
# app/details, app/discover and app/checkserver (side by side), app/history
# (which follows their runs), and app itself (the shell and the forms).
# Nothing below the window includes Qt, nor does cli.
set -euo pipefail
root=${1:-.}
cd "$root"
core="base davdata net tls http query certcheck discovery format servercheck"
declare -A allowed=(
  [base]="base"
  [davdata]="base davdata"
  [net]="base net"
  [tls]="base net tls"
  [http]="base net tls http"
  [query]="base net tls http query"
  [certcheck]="base net tls http certcheck"
  [discovery]="base net tls http query certcheck discovery"
  [format]="base net tls http query certcheck discovery format"
  [cli]="$core cli"
  [app/lineview]="$core app/lineview"
  [app/memory]="$core app/lineview app/memory"
  [app/checkflow]="$core app/lineview app/memory app/checkflow"
  [app/details]="$core app/lineview app/memory app/checkflow app/details"
  [app/discover]="$core app/lineview app/memory app/checkflow app/details app/discover"
  [app/checkserver]="$core app/lineview app/memory app/checkflow app/details app/checkserver"
  [app/history]="$core app/lineview app/memory app/checkflow app/details app/discover app/checkserver app/history"
  [app]="$core app/lineview app/memory app/checkflow app/details app/discover app/checkserver app/history app"
  [servercheck]="base davdata net tls http query certcheck discovery format servercheck"
)
qt_free=" $core cli "
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r hit; do
    path=$(sed -E 's/.*#include[[:space:]]*"([^"]+)".*/\1/' <<<"$hit")
    # The layer an include names: app's folders by their first two parts.
    if [[ $path == app/*/* ]]; then inc=${path%/*}; else inc=${path%%/*}; fi
    [[ $inc == tests || $inc == ui_* ]] && continue
    if [[ " ${allowed[$layer]} " != *" $inc "* ]]; then
      echo "$hit: $layer must not include $inc/"
      status=1
    fi
  done < <(grep -nE '#include[[:space:]]*"[^"/]+/' "$layer"/*.h "$layer"/*.cpp 2>/dev/null || true)
  if [[ $qt_free == *" $layer "* ]] && grep -nE '#include[[:space:]]*<Q' "$layer"/*.h "$layer"/*.cpp 2>/dev/null; then
    echo "$layer includes Qt"
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
