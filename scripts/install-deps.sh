#!/usr/bin/env bash
# Installs the Debian packages Halvorn needs, and only those that are missing;
# safe to run again. What is installed depends on the purpose:
#   run   building and running the program (the default)
#   test  the above, plus the test libraries and the servers the tests talk to
#   bench the above for test, plus what the window benchmark drives X11 with
#   fuzz  the above for run, plus clang and its fuzzing runtime
set -euo pipefail
purpose=${1:-run}

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev openssl
  # DNS SRV/TXT lookups and the multistatus reader of the discovery walk
  libc-ares-dev libexpat1-dev
  # reading the history file back
  nlohmann-json3-dev
  # the window's decoded view of gzip and deflate bodies
  zlib1g-dev
  # reading the calendar objects CalDAV servers return
  libical-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # remembered passwords: QtKeychain, and the libsecret it loads at run time
  qtkeychain-qt6-dev libsecret-1-0
  # run on an X11 desktop: Qt's xcb platform plugin and its libraries
  libqt6gui6 qt6-qpa-plugins libxcb-cursor0 libxkbcommon-x11-0 xdg-utils
)
case "$purpose" in
  run) ;;
  test|bench)
    packages+=(
      libgtest-dev libgmock-dev curl
      # the HAR test checks written files against a JSON schema
      python3-jsonschema
      apache2 apache2-utils
      radicale python3-passlib
      xandikos dnsmasq-base
      lighttpd lighttpd-mod-webdav
      tinyproxy
      # a writable WebDAV share: nginx with dav and dav_ext
      nginx libnginx-mod-http-dav-ext
      desktop-file-utils appstream file
      dbus-daemon dbus-bin gnome-keyring xvfb
      # the Secret Service double of the keyring tests
      python3-dbus python3-gi
      # the layout check of .ci/run
      clang-format
    )
    # the window benchmark: its own Xvfb, driven through the X test extension,
    # read back through shared memory (XShm, in libxext); xmllint (libxml2-utils)
    # is what Formatted Body and the multistatus tree are timed against; openbox
    # the window manager the Compare and cold-start benchmarks run under
    [ "$purpose" = bench ] && packages+=(libx11-dev libxtst-dev libxext-dev libxml2-utils openbox)
    ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  *) echo "usage: $0 [run|test|bench|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# Keep the services we only use in tests from starting on their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
  $sudo chmod +x /usr/sbin/policy-rc.d
  trap '$sudo rm -f /usr/sbin/policy-rc.d' EXIT
fi
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
