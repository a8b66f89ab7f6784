#!/usr/bin/env bash
# Starts and stops the real servers that the integration tests query:
#   Apache httpd (mod_dav, Digest, Basic, mod_ssl), Radicale (CardDAV and
#   CalDAV),
#   lighttpd (Digest with MD5 and SHA-256), Xandikos (CardDAV and CalDAV),
#   dnsmasq (SRV and TXT records for the discovery walk), tinyproxy (an
#   open proxy and one that wants Basic credentials) and nginx (a writable
#   WebDAV share with dav and dav_ext),
# each a private instance on free loopback ports with its own root in a
# temporary folder. The system services are never touched.
#
#   integration-servers.sh start <state-dir>   writes <state-dir>/servers.env
#   integration-servers.sh stop  <state-dir>   stops what start began
#
# servers.env holds key=value lines (ports, paths, credentials) for the tests.
# A server binary that is missing is recorded as such; under CI=true it is
# an error instead.
set -euo pipefail
# Apache's children run as another user when we are root: they must read the tree.
umask 022

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
templates="$here/../tests/integration/servers"

# Test data shared with the tests through servers.env.
digest_realm="halvorn digest"
digest_user="digester"
digest_password="open sesame"        # the blank is deliberate
basic_user="basicuser"
basic_password="basic pass"
card_user="carduser"
card_password="card pass"
# The write checks' own user, so that what they make for a moment is never in
# what the read tests list at the same time.
write_user="writer"
write_password="write pass"
card_book="contacts"
card_count=300
# The calendars of Radicale's user and of Xandikos: one for events and to-dos
# holding the known objects below, one that offers to-dos only (Radicale
# only: Xandikos offers every component in each calendar), and one its owner
# may read but not write (Radicale only: Xandikos has no rights).
calendar_name="calendar"
tasks_name="tasks"
readonly_name="readonly"
calendar_uids="halvorn-event-0001 halvorn-event-0002 halvorn-todo-0001"
tasks_uids="halvorn-todo-0002"
readonly_uids="halvorn-event-0003"
lighttpd_realm="halvorn lighttpd"
lighttpd_user="lighter"
lighttpd_password="light pass"
# tinyproxy's BasicAuth takes no blank and none of :@%!' in a password.
proxy_user="proxyuser"
proxy_password="proxy-pass.42"

die() { echo "integration-servers: $*" >&2; exit 1; }

# Waits (bounded, about 10 s) until the URL gives any HTTP answer.
wait_for_http() {
  local url="$1" i
  for i in $(seq 1 100); do
    if curl -sk -o /dev/null --max-time 1 "$url"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Waits (bounded, about 10 s) until the process is gone.
wait_for_exit() {
  local pid="$1" i
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

missing() {
  local what="$1"
  if [ "${CI:-}" = "true" ]; then
    die "$what is not installed (run scripts/install-deps.sh)"
  fi
  echo "integration-servers: $what is not installed; its tests will skip" >&2
}

free_ports() {   # prints N distinct free loopback ports
  python3 - "$1" <<'PY'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
}

fill_template() {   # fill_template <in> <out> KEY=VALUE...
  local in="$1" out="$2"; shift 2
  python3 - "$in" "$out" "$@" <<'PY'
import sys
text = open(sys.argv[1]).read()
for pair in sys.argv[3:]:
    key, value = pair.split("=", 1)
    text = text.replace("@" + key + "@", value)
open(sys.argv[2], "w").write(text)
PY
}

# The known tree every writable WebDAV share starts from, in a folder of its
# own apart from the read-only shares; owned by the server's user.
make_known_tree() {   # make_known_tree <dir> <owner or empty>
  local t="$1"
  mkdir -p "$t/sub"
  echo "known file" >"$t/file.txt"
  echo "inner file" >"$t/sub/inner.txt"
  printf 'no final line end' >"$t/sub/raw.bin"
  [ -z "$2" ] || chown -R "$2" "$t"
}

# The user a server started as root runs as.
service_user() { if getent passwd www-data >/dev/null; then echo www-data; else echo nobody; fi; }

md5hex() { printf '%s' "$1" | openssl dgst -md5 -r | cut -d' ' -f1; }

start_apache() {
  local root="$1" http_port="$2" https_port="$3"
  local bin
  bin="$(command -v apache2 || true)"
  [ -n "$bin" ] || [ ! -x /usr/sbin/apache2 ] || bin=/usr/sbin/apache2
  if [ -z "$bin" ]; then missing apache2; echo "apache=missing" >>"$env_tmp"; return 0; fi

  mkdir -p "$root"/{conf,logs,run,lock,htdocs}
  local d="$root/htdocs"
  mkdir -p "$d/dav/sub" "$d/private" "$d/basic"
  echo "alpha" >"$d/dav/alpha.txt"
  echo "beta" >"$d/dav/beta.txt"
  echo "gamma" >"$d/dav/sub/gamma.txt"
  echo "digest secret" >"$d/private/secret.txt"
  echo "basic note" >"$d/basic/note.txt"

  # htdigest is interactive; its line is user:realm:MD5(user:realm:password).
  printf '%s:%s:%s\n' "$digest_user" "$digest_realm" \
    "$(md5hex "$digest_user:$digest_realm:$digest_password")" >"$root/conf/digest.users"
  printf '%s:%s\n' "$basic_user" "$(openssl passwd -apr1 "$basic_password")" >"$root/conf/basic.users"

  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -keyout "$root/conf/server.key" -out "$root/conf/server.crt" 2>/dev/null

  # As root, Apache's children must run as another user.
  local user_lines=""
  if [ "$(id -u)" -eq 0 ]; then
    local run_user
    run_user="$(service_user)"
    local run_group
    run_group="$(id -gn "$run_user")"
    user_lines="User $run_user
Group $run_group"
    chown "$run_user:$run_group" "$root/lock"
  fi
  # The writable share, apart from /dav/: Apache's mod_dav with its DavLockDB.
  make_known_tree "$d/dav-rw" "$( [ "$(id -u)" -eq 0 ] && service_user )"

  fill_template "$templates/apache.conf.in" "$root/conf/httpd.conf" \
    "ROOT=$root" "HTTP_PORT=$http_port" "HTTPS_PORT=$https_port" \
    "DIGEST_REALM=$digest_realm" "USER_LINES=$user_lines"

  printf 'apache_bin=%s\napache_conf=%s\napache_pidfile=%s\n' \
    "$bin" "$root/conf/httpd.conf" "$root/run/httpd.pid" >>"$env_tmp"
  "$bin" -f "$root/conf/httpd.conf" -k start </dev/null >>"$root/logs/start.log" 2>&1 \
    || { cat "$root/logs/start.log" "$root/logs/error.log" >&2 2>/dev/null; die "apache2 did not start"; }
  wait_for_http "http://127.0.0.1:$http_port/" || { cat "$root/logs/error.log" >&2; die "apache2 does not answer"; }
  wait_for_http "https://127.0.0.1:$https_port/" || { cat "$root/logs/error.log" >&2; die "apache2 TLS does not answer"; }

  cat >>"$env_tmp" <<EOF
apache=ok
apache_http_port=$http_port
apache_https_port=$https_port
apache_cert=$root/conf/server.crt
digest_realm=$digest_realm
digest_user=$digest_user
digest_password=$digest_password
basic_user=$basic_user
basic_password=$basic_password
EOF
}

write_vcards() {   # write_vcards <folder> <count>
  local dir="$1" count="$2" i uid
  for i in $(seq 1 "$count"); do
    uid="$(printf 'halvorn-card-%04d' "$i")"
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%s\r\nFN:Person %04d\r\nN:%04d;Person;;;\r\nEMAIL:person%04d@example.org\r\nEND:VCARD\r\n' \
      "$uid" "$i" "$i" "$i" >"$dir/$uid.vcf"
  done
}

# The known calendar objects, all dated 2001, without ORGANIZER, ATTENDEE or
# VALARM: <uid>.ics in the folder for each UID named.
write_ics() {   # write_ics <folder> <uid>...
  local dir="$1" uid body
  shift
  for uid in "$@"; do
    case "$uid" in
      halvorn-event-0001) body='BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20010101T000000Z\r\nDTSTART:20010105T090000Z\r\nDTEND:20010105T100000Z\r\nSUMMARY:Known event\r\nEND:VEVENT\r\n' ;;
      halvorn-event-0002) body='BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20010101T000000Z\r\nDTSTART:20010110T140000Z\r\nDTEND:20010110T150000Z\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Known weekly event\r\nEND:VEVENT\r\n' ;;
      halvorn-event-0003) body='BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20010101T000000Z\r\nDTSTART:20010201T080000Z\r\nDTEND:20010201T090000Z\r\nSUMMARY:Read-only event\r\nEND:VEVENT\r\n' ;;
      halvorn-todo-0001) body='BEGIN:VTODO\r\nUID:%s\r\nDTSTAMP:20010101T000000Z\r\nDUE:20010120T120000Z\r\nSTATUS:NEEDS-ACTION\r\nSUMMARY:Known to-do\r\nEND:VTODO\r\n' ;;
      halvorn-todo-0002) body='BEGIN:VTODO\r\nUID:%s\r\nDTSTAMP:20010101T000000Z\r\nDUE:20010125T120000Z\r\nSTATUS:NEEDS-ACTION\r\nSUMMARY:Known task\r\nEND:VTODO\r\n' ;;
      *) die "no known calendar object $uid" ;;
    esac
    # shellcheck disable=SC2059
    printf "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Halvorn//Test objects//EN\r\n${body}END:VCALENDAR\r\n" "$uid" >"$dir/$uid.ics"
  done
}

start_radicale() {
  local root="$1" port="$2"
  local bin
  bin="$(command -v radicale || true)"
  if [ -z "$bin" ]; then missing radicale; echo "radicale=missing" >>"$env_tmp"; return 0; fi

  local r="$root/radicale"
  local book="$r/collections/collection-root/$card_user/$card_book"
  mkdir -p "$book"
  printf '{"D:displayname": "Halvorn contacts", "CR:addressbook-description": "Halvorn test address book", "tag": "VADDRESSBOOK"}' >"$book/.Radicale.props"
  write_vcards "$book" "$card_count"
  local home="$r/collections/collection-root/$card_user"
  mkdir -p "$home/$calendar_name" "$home/$tasks_name" "$home/$readonly_name"
  printf '{"D:displayname": "Halvorn calendar", "C:supported-calendar-component-set": "VEVENT,VTODO", "tag": "VCALENDAR"}' >"$home/$calendar_name/.Radicale.props"
  printf '{"D:displayname": "Halvorn tasks", "C:supported-calendar-component-set": "VTODO", "tag": "VCALENDAR"}' >"$home/$tasks_name/.Radicale.props"
  printf '{"D:displayname": "Halvorn read-only calendar", "C:supported-calendar-component-set": "VEVENT,VTODO", "tag": "VCALENDAR"}' >"$home/$readonly_name/.Radicale.props"
  # shellcheck disable=SC2086
  { write_ics "$home/$calendar_name" $calendar_uids; write_ics "$home/$tasks_name" $tasks_uids
    write_ics "$home/$readonly_name" $readonly_uids; }
  printf '%s:%s\n' "$card_user" "$(openssl passwd -apr1 "$card_password")" >"$r/users"
  local writer="$r/collections/collection-root/$write_user"
  mkdir -p "$writer/$card_book" "$writer/$calendar_name"
  printf '{"D:displayname": "Halvorn writer contacts", "tag": "VADDRESSBOOK"}' >"$writer/$card_book/.Radicale.props"
  printf '{"D:displayname": "Halvorn writer calendar", "C:supported-calendar-component-set": "VEVENT,VTODO", "tag": "VCALENDAR"}' >"$writer/$calendar_name/.Radicale.props"
  write_vcards "$writer/$card_book" 3
  # shellcheck disable=SC2086
  write_ics "$writer/$calendar_name" $calendar_uids
  printf '%s:%s\n' "$write_user" "$(openssl passwd -apr1 "$write_password")" >>"$r/users"
  fill_template "$templates/radicale.conf.in" "$r/config" "ROOT=$root" "RADICALE_PORT=$port"
  fill_template "$templates/radicale.rights.in" "$r/rights" "READONLY=$readonly_name"

  "$bin" --config "$r/config" </dev/null >>"$r/radicale.log" 2>&1 &
  echo $! >"$r/radicale.pid"
  echo "radicale_pidfile=$r/radicale.pid" >>"$env_tmp"
  wait_for_http "http://127.0.0.1:$port/" || { cat "$r/radicale.log" >&2; die "radicale does not answer"; }

  cat >>"$env_tmp" <<EOF
radicale=ok
radicale_port=$port
card_user=$card_user
card_password=$card_password
card_book=$card_book
card_count=$card_count
write_user=$write_user
write_password=$write_password
radicale_calendar=$calendar_name
radicale_tasks=$tasks_name
radicale_readonly=$readonly_name
calendar_uids=$calendar_uids
tasks_uids=$tasks_uids
readonly_uids=$readonly_uids
EOF
}

start_lighttpd() {
  local root="$1" port="$2"
  local bin
  bin="$(command -v lighttpd || true)"
  [ -n "$bin" ] || [ ! -x /usr/sbin/lighttpd ] || bin=/usr/sbin/lighttpd
  if [ -z "$bin" ]; then missing lighttpd; echo "lighttpd=missing" >>"$env_tmp"; return 0; fi

  local l="$root/lighttpd" area
  for area in md5 sha256 both; do
    mkdir -p "$l/htdocs/$area"
    echo "$area secret" >"$l/htdocs/$area/secret.txt"
  done
  # The writable share: mod_webdav with its properties and locks database.
  local webdav_lines="" rw_owner=""
  [ "$(id -u)" -ne 0 ] || rw_owner="$(service_user)"
  if [ -f /usr/lib/lighttpd/mod_webdav.so ]; then
    make_known_tree "$l/htdocs/dav-rw" "$rw_owner"
    mkdir -p "$l/webdav"
    [ -z "$rw_owner" ] || chown "$rw_owner" "$l/webdav"
    webdav_lines="server.modules += ( \"mod_webdav\" )
\$HTTP[\"url\"] =^ \"/dav-rw/\" {
  webdav.activate = \"enable\"
  webdav.is-readonly = \"disable\"
  webdav.sqlite-db-name = \"$l/webdav/webdav.db\"
}"
    echo "lighttpd_webdav=ok" >>"$env_tmp"
  else
    missing "lighttpd-mod-webdav"; echo "lighttpd_webdav=missing" >>"$env_tmp"
  fi
  # The plain backend: one "user:password" line.
  printf '%s:%s\n' "$lighttpd_user" "$lighttpd_password" >"$l/users"
  # As root, lighttpd drops to another user, who must read the tree.
  local user_lines=""
  if [ "$(id -u)" -eq 0 ]; then
    local run_user
    run_user="$(service_user)"
    user_lines="server.username = \"$run_user\"
server.groupname = \"$(id -gn "$run_user")\""
    chown "$run_user" "$l"
  fi
  fill_template "$templates/lighttpd.conf.in" "$l/lighttpd.conf" "ROOT=$root" "LIGHTTPD_PORT=$port" \
    "REALM=$lighttpd_realm" "USER_LINES=$user_lines" "WEBDAV_LINES=$webdav_lines"

  echo "lighttpd_pidfile=$l/lighttpd.pid" >>"$env_tmp"
  "$bin" -f "$l/lighttpd.conf" </dev/null >>"$l/start.log" 2>&1 \
    || { cat "$l/start.log" "$l/error.log" >&2 2>/dev/null; die "lighttpd did not start"; }
  wait_for_http "http://127.0.0.1:$port/" || { cat "$l/error.log" >&2; die "lighttpd does not answer"; }

  printf '%s\n' lighttpd=ok "lighttpd_port=$port" "lighttpd_realm=$lighttpd_realm" \
    "lighttpd_user=$lighttpd_user" "lighttpd_password=$lighttpd_password" >>"$env_tmp"
}

start_nginx() {
  local root="$1" port="$2"
  local bin modules=/usr/lib/nginx/modules
  bin="$(command -v nginx || true)"
  [ -n "$bin" ] || [ ! -x /usr/sbin/nginx ] || bin=/usr/sbin/nginx
  if [ -z "$bin" ] || [ ! -f "$modules/ngx_http_dav_ext_module.so" ]; then
    missing "nginx with dav_ext"; echo "nginx=missing" >>"$env_tmp"; return 0
  fi
  local n="$root/nginx"
  mkdir -p "$n/tmp"
  make_known_tree "$n/dav/share" ""
  local user_line=""
  if [ "$(id -u)" -eq 0 ]; then
    local run_user
    run_user="$(service_user)"
    user_line="user $run_user $(id -gn "$run_user");"
    chown -R "$run_user" "$n/dav" "$n/tmp"
  fi
  fill_template "$templates/nginx.conf.in" "$n/nginx.conf" "ROOT=$root" "NGINX_PORT=$port" \
    "MODULES=$modules" "USER_LINE=$user_line"
  echo "nginx_pidfile=$n/nginx.pid" >>"$env_tmp"
  "$bin" -p "$n" -c "$n/nginx.conf" -e "$n/error.log" </dev/null >>"$n/start.log" 2>&1 \
    || { cat "$n/start.log" "$n/error.log" >&2 2>/dev/null; die "nginx did not start"; }
  wait_for_http "http://127.0.0.1:$port/" || { cat "$n/error.log" >&2; die "nginx does not answer"; }
  printf '%s\n' nginx=ok "nginx_port=$port" >>"$env_tmp"
}

# --- A second https vhost whose certificate verifies: a leaf for
# IP:127.0.0.1 signed by a test CA that only the tests trust. Written before
# Apache starts; the main configuration includes conf/extra/*.conf.
make_verified_vhost() {   # make_verified_vhost <root> <port> <keep-alive port>
  local root="$1" port="$2" kaport="$3" c="$1/conf"
  mkdir -p "$c/extra"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Halvorn Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$c/test-ca.key" -out "$c/test-ca.crt" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$c/verified.key" -out "$c/verified.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$c/verified.ext"
  openssl x509 -req -in "$c/verified.csr" -CA "$c/test-ca.crt" -CAkey "$c/test-ca.key" -CAcreateserial \
    -days 2 -extfile "$c/verified.ext" -out "$c/verified.crt" 2>/dev/null
  cat >"$c/extra/verified.conf" <<EOF
Listen 127.0.0.1:$port
<VirtualHost 127.0.0.1:$port>
    SSLEngine on
    SSLCertificateFile "$c/verified.crt"
    SSLCertificateKeyFile "$c/verified.key"
    # Sessions of requests (the server check, Discover) keep their connection here.
    KeepAlive On
</VirtualHost>
# The same tree over plain http, keeping connections too.
Listen 127.0.0.1:$kaport
<VirtualHost 127.0.0.1:$kaport>
    KeepAlive On
</VirtualHost>
EOF
  printf 'apache_verified_port=%s\napache_keepalive_port=%s\napache_test_ca=%s\n' "$port" "$kaport" \
    "$c/test-ca.crt" >>"$env_tmp"
}

# --- A Secret Service for the keyring tests: a private session bus and
# gnome-keyring-daemon unlocked with a throwaway password, both under a HOME
# and XDG folders of their own, so the user's keyring is never touched.
start_keyring() {   # start_keyring <root>
  local k="$1/keyring"
  if ! command -v dbus-daemon >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    missing "dbus-daemon or gnome-keyring-daemon"; echo "keyring=missing" >>"$env_tmp"; return 0
  fi
  mkdir -p "$k/home" "$k/config" "$k/data" "$k/cache" "$k/run"
  chmod 700 "$k/run"
  local bus="unix:path=$k/bus"
  local -a xdg=(HOME="$k/home" XDG_CONFIG_HOME="$k/config" XDG_DATA_HOME="$k/data"
                XDG_CACHE_HOME="$k/cache" XDG_RUNTIME_DIR="$k/run")
  local bus_pid
  bus_pid="$(env "${xdg[@]}" dbus-daemon --session --fork --print-pid --address="$bus")"
  echo "keyring_bus_pid=$bus_pid" >>"$env_tmp"
  printf 'throwaway unlock' | env "${xdg[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  local daemon_pid="" i
  for i in $(seq 50); do
    daemon_pid="$(DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets \
      2>/dev/null | awk '/uint32/ {print $2}')" || true
    [ -n "$daemon_pid" ] && break
    sleep 0.1
  done
  [ -n "$daemon_pid" ] || die "gnome-keyring-daemon did not take the Secret Service name"
  cat >>"$env_tmp" <<EOF
keyring_daemon_pid=$daemon_pid
keyring=ok
keyring_bus=$bus
keyring_home=$k/home
keyring_config=$k/config
keyring_data=$k/data
keyring_cache=$k/cache
keyring_runtime=$k/run
EOF
}

stop_keyring() {   # stop_keyring <daemon pid> <bus pid>
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait_for_exit "$pid" || echo "integration-servers: keyring process $pid did not stop" >&2
  done
}

start_xandikos() {   # start_xandikos <root> <port> [name: xandikos, or xandikos_write for the write checks']
  local root="$1" port="$2" name="${3:-xandikos}"
  local bin
  bin="$(command -v xandikos || true)"
  if [ -z "$bin" ]; then missing xandikos; echo "$name=missing" >>"$env_tmp"; return 0; fi
  local x="$root/$name"
  mkdir -p "$x/data"
  # --defaults makes the principal /user/ with one address book and one calendar.
  "$bin" -d "$x/data" --defaults -l 127.0.0.1 -p "$port" </dev/null >>"$x/xandikos.log" 2>&1 &
  echo $! >"$x/xandikos.pid"
  echo "${name}_pidfile=$x/xandikos.pid" >>"$env_tmp"
  wait_for_http "http://127.0.0.1:$port/" || { cat "$x/xandikos.log" >&2; die "xandikos does not answer"; }
  # The known objects go in through the server: it keeps its collections in
  # git, and a file laid there would not be in its history.
  local calendar="/user/calendars/$calendar_name/" book="/user/contacts/addressbook/" file
  mkdir -p "$x/seed"
  # shellcheck disable=SC2086
  write_ics "$x/seed" $calendar_uids
  write_vcards "$x/seed" 3
  for file in "$x/seed"/*; do
    local type="text/calendar" into="$calendar"
    case "$file" in *.vcf) type="text/vcard" into="$book" ;; esac
    curl -s -f -o /dev/null --max-time 10 -X PUT -H "Content-Type: $type" -H "If-None-Match: *" \
      --data-binary "@$file" "http://127.0.0.1:$port$into${file##*/}" \
      || { cat "$x/xandikos.log" >&2; die "xandikos refused ${file##*/}"; }
  done
  rm -rf "$x/seed"
  printf '%s\n' "$name=ok" "${name}_port=$port" "${name}_calendar=$calendar" "${name}_book=$book" \
    "${name}_card_count=3" >>"$env_tmp"
}

# A DNS server for the test domain only: SRV and TXT records that send
# CardDAV and CalDAV clients of example.test to Xandikos. Those of order.test
# give several targets: one on a port where nothing listens, one on port 0,
# and Xandikos, in priority and weight orders that put it first or not.
# Those of radicale.test send both kinds of client to Radicale's user.
start_dnsmasq() {
  local root="$1" port="$2" target_port="$3" dead_port="$4" radicale_port="$5"
  local bin
  bin="$(command -v dnsmasq || true)"
  [ -n "$bin" ] || [ ! -x /usr/sbin/dnsmasq ] || bin=/usr/sbin/dnsmasq
  if [ -z "$bin" ]; then missing dnsmasq; echo "dnsmasq=missing" >>"$env_tmp"; return 0; fi
  local d="$root/dnsmasq"
  mkdir -p "$d"
  "$bin" --keep-in-foreground --port="$port" --listen-address=127.0.0.1 --bind-interfaces \
    --no-resolv --no-hosts --local=/test/ --user=root --pid-file="$d/dnsmasq.pid" \
    --srv-host="_carddav._tcp.example.test,localhost,$target_port" \
    --txt-record="_carddav._tcp.example.test,path=/user/" \
    --srv-host="_caldav._tcp.example.test,localhost,$target_port" \
    --srv-host="_carddav._tcp.order.test,localhost,$dead_port,0,0" \
    --srv-host="_carddav._tcp.order.test,localhost,$target_port,10,0" \
    --srv-host="_caldav._tcp.order.test,localhost,0,0,0" \
    --srv-host="_caldav._tcp.order.test,localhost,$dead_port,5,10" \
    --srv-host="_caldav._tcp.order.test,localhost,$target_port,5,60" \
    --srv-host="_carddav._tcp.radicale.test,localhost,$radicale_port" \
    --txt-record="_carddav._tcp.radicale.test,path=/$card_user/" \
    --srv-host="_caldav._tcp.radicale.test,localhost,$radicale_port" \
    --txt-record="_caldav._tcp.radicale.test,path=/$card_user/" \
    </dev/null >>"$d/dnsmasq.log" 2>&1 &
  echo $! >"$d/dnsmasq.run.pid"
  echo "dnsmasq_pidfile=$d/dnsmasq.run.pid" >>"$env_tmp"
  local i
  for i in $(seq 1 50); do [ -s "$d/dnsmasq.pid" ] && break; sleep 0.1; done
  [ -s "$d/dnsmasq.pid" ] || { cat "$d/dnsmasq.log" >&2; die "dnsmasq did not start"; }
  printf '%s\n' dnsmasq=ok "dnsmasq_port=$port" "dns_domain=example.test" "dns_order_domain=order.test" \
    "dns_dead_port=$dead_port" "dns_radicale_domain=radicale.test" >>"$env_tmp"
}

start_tinyproxy() {   # start_tinyproxy <root> <open-port> <auth-port>
  local root="$1" open_port="$2" auth_port="$3"
  local bin
  bin="$(command -v tinyproxy || true)"
  [ -n "$bin" ] || [ ! -x /usr/bin/tinyproxy ] || bin=/usr/bin/tinyproxy
  if [ -z "$bin" ]; then missing tinyproxy; echo "tinyproxy=missing" >>"$env_tmp"; return 0; fi

  local t="$root/tinyproxy" kind port
  mkdir -p "$t"
  local user_lines=""
  if [ "$(id -u)" -eq 0 ]; then   # it drops root after binding
    local run_user
    run_user="$(service_user)"
    user_lines="User $run_user
Group $(id -gn "$run_user")"
  fi
  for kind in open auth; do
    port="$open_port"; [ "$kind" = open ] || port="$auth_port"
    {
      printf 'Port %s\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 50\nLogLevel Info\n' "$port"
      [ -z "$user_lines" ] || printf '%s\n' "$user_lines"
      [ "$kind" = open ] || printf 'BasicAuth %s %s\n' "$proxy_user" "$proxy_password"
    } >"$t/$kind.conf"
    "$bin" -d -c "$t/$kind.conf" </dev/null >>"$t/$kind.log" 2>&1 &
    echo $! >"$t/$kind.pid"
    echo "tinyproxy_${kind}_pidfile=$t/$kind.pid" >>"$env_tmp"
  done
  # Any answer of the proxy itself will do: a 400 for a request without a URL.
  local i
  for kind in open auth; do
    port="$open_port"; [ "$kind" = open ] || port="$auth_port"
    for i in $(seq 1 100); do
      if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then break; fi
      [ "$i" -lt 100 ] || { cat "$t/$kind.log" >&2; die "tinyproxy ($kind) does not answer"; }
      sleep 0.1
    done
  done
  printf '%s\n' tinyproxy=ok "tinyproxy_port=$open_port" "tinyproxy_auth_port=$auth_port" \
    "proxy_user=$proxy_user" "proxy_password=$proxy_password" >>"$env_tmp"
}

stop_all() {
  local env="$state/servers.env" line key value
  [ -f "$env" ] || return 0
  local apache_bin="" apache_conf="" apache_pidfile="" radicale_pidfile="" lighttpd_pidfile="" root=""
  local keyring_daemon_pid="" keyring_bus_pid="" xandikos_pidfile="" dnsmasq_pidfile="" nginx_pidfile=""
  local xandikos_write_pidfile=""
  local proxy_pidfiles=()
  while IFS= read -r line; do
    key="${line%%=*}"; value="${line#*=}"
    case "$key" in
      apache_bin) apache_bin="$value" ;;
      apache_conf) apache_conf="$value" ;;
      apache_pidfile) apache_pidfile="$value" ;;
      radicale_pidfile) radicale_pidfile="$value" ;;
      lighttpd_pidfile) lighttpd_pidfile="$value" ;;
      xandikos_pidfile) xandikos_pidfile="$value" ;;
      xandikos_write_pidfile) xandikos_write_pidfile="$value" ;;
      nginx_pidfile) nginx_pidfile="$value" ;;
      dnsmasq_pidfile) dnsmasq_pidfile="$value" ;;
      tinyproxy_open_pidfile|tinyproxy_auth_pidfile) proxy_pidfiles+=("$value") ;;
      root) root="$value" ;;
      keyring_daemon_pid) keyring_daemon_pid="$value" ;;
      keyring_bus_pid) keyring_bus_pid="$value" ;;
    esac
  done <"$env"

  if [ -n "$apache_pidfile" ] && [ -f "$apache_pidfile" ]; then
    local pid; pid="$(cat "$apache_pidfile")"
    "$apache_bin" -f "$apache_conf" -k stop >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    wait_for_exit "$pid" || echo "integration-servers: apache2 ($pid) did not stop" >&2
  fi
  if [ -n "$radicale_pidfile" ] && [ -f "$radicale_pidfile" ]; then
    local pid; pid="$(cat "$radicale_pidfile")"
    kill "$pid" 2>/dev/null || true
    wait_for_exit "$pid" || echo "integration-servers: radicale ($pid) did not stop" >&2
  fi
  if [ -n "$lighttpd_pidfile" ] && [ -f "$lighttpd_pidfile" ]; then
    local pid; pid="$(cat "$lighttpd_pidfile")"
    kill "$pid" 2>/dev/null || true
    wait_for_exit "$pid" || echo "integration-servers: lighttpd ($pid) did not stop" >&2
  fi
  stop_keyring "$keyring_daemon_pid" "$keyring_bus_pid"
  local name pidfile
  for name in xandikos xandikos_write dnsmasq nginx; do
    pidfile="${name}_pidfile"
    pidfile="${!pidfile}"
    if [ -n "$pidfile" ] && [ -f "$pidfile" ]; then
      local pid; pid="$(cat "$pidfile")"
      kill "$pid" 2>/dev/null || true
      wait_for_exit "$pid" || echo "integration-servers: $name ($pid) did not stop" >&2
    fi
  done
  for pidfile in "${proxy_pidfiles[@]}"; do
    [ -f "$pidfile" ] || continue
    local pid; pid="$(cat "$pidfile")"
    kill "$pid" 2>/dev/null || true
    wait_for_exit "$pid" || echo "integration-servers: tinyproxy ($pid) did not stop" >&2
  done
  case "$root" in
    /tmp/halvorn-integ.*) rm -rf "$root" ;;
  esac
  rm -f "$env"
}

[ $# -eq 2 ] || die "usage: $0 start|stop <state-dir>"
action="$1"
state="$2"
mkdir -p "$state"
state="$(cd "$state" && pwd)"

case "$action" in
  start)
    stop_all   # leftovers of an aborted run
    command -v curl >/dev/null || die "curl is needed to wait for the servers"
    command -v openssl >/dev/null || die "openssl is needed for the test credentials"
    # /tmp, not the state folder: Apache's children (as www-data) must read it.
    root="$(mktemp -d /tmp/halvorn-integ.XXXXXX)"
    chmod 755 "$root"
    env_tmp="$state/servers.env.tmp"
    echo "root=$root" >"$env_tmp"
    # Record what we start as we go, so that a failed start can be stopped.
    trap 'mv -f "$env_tmp" "$state/servers.env" 2>/dev/null || true' EXIT
    read -r http_port https_port radicale_port lighttpd_port verified_port xandikos_port dns_port proxy_port proxy_auth_port nginx_port dead_port keepalive_port xandikos_write_port <<<"$(free_ports 13)"
    make_verified_vhost "$root" "$verified_port" "$keepalive_port"
    start_apache "$root" "$http_port" "$https_port"
    start_radicale "$root" "$radicale_port"
    start_lighttpd "$root" "$lighttpd_port"
    start_keyring "$root"
    start_xandikos "$root" "$xandikos_port"
    start_xandikos "$root" "$xandikos_write_port" xandikos_write
    start_dnsmasq "$root" "$dns_port" "$xandikos_port" "$dead_port" "$radicale_port"
    start_tinyproxy "$root" "$proxy_port" "$proxy_auth_port"
    start_nginx "$root" "$nginx_port"
    ;;
  stop)
    stop_all
    ;;
  *)
    die "usage: $0 start|stop <state-dir>"
    ;;
esac
