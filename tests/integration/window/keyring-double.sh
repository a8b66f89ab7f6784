#!/usr/bin/env bash
# Runs a test against the Secret Service double (keyring_double.py) on a
# private session bus. The bus has no service files, so nothing else can be
# started on it, and the test gets a HOME and XDG folders of its own: no real
# keyring and none of the user's settings are reached.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

skip() {
  if [ "${CI:-}" = true ]; then echo "$1 (scripts/install-deps.sh test)" >&2; exit 1; fi
  echo "$1: skipped"
  exit 77
}
command -v dbus-daemon >/dev/null || skip "dbus-daemon is missing"
# The system's Python has the D-Bus bindings; one earlier on PATH may not.
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import dbus, dbus.mainloop.glib, gi' 2>/dev/null; then python="$candidate"; break; fi
done
[ -n "$python" ] || skip "python3-dbus or python3-gi is missing"

dir="$(mktemp -d)"
bus_pid=""
double_pid=""
stop() {
  [ -z "$double_pid" ] || { kill "$double_pid" 2>/dev/null; wait "$double_pid" 2>/dev/null; }
  [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/run"
chmod 700 "$dir/run"
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
bus_pid="$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid)" || { echo "dbus-daemon did not start" >&2; exit 1; }
address="unix:path=$dir/bus"

"$python" "$here/keyring_double.py" "$address" >"$dir/double.log" 2>&1 &
double_pid=$!
for _ in $(seq 100); do
  grep -q '^ready$' "$dir/double.log" && break
  kill -0 "$double_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^ready$' "$dir/double.log"; then
  echo "the keyring double did not start:" >&2
  cat "$dir/double.log" >&2
  exit 1
fi

env DBUS_SESSION_BUS_ADDRESS="$address" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" \
  XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run" "$@"
