#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Halvorn needs.
# Installs only what is missing; safe to run again.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  libssl-dev openssl
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # run on an X11 desktop: Qt's xcb platform plugin and its libraries
  libqt6gui6 qt6-qpa-plugins libxcb-cursor0 libxkbcommon-x11-0 xdg-utils
  # tests
  libgtest-dev libgmock-dev curl
  apache2 apache2-utils
  radicale python3-passlib
  # fuzzing
  clang libclang-rt-14-dev
)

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
