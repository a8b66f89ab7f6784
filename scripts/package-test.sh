#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it with apt,
# starts the installed program and removes the package again. Needs root
# (or sudo); not part of make test.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
command -v lintian >/dev/null || $sudo apt-get install -y -qq lintian
make package
deb=$(ls build-package/halvorn_*.deb | head -n 1)
echo "== lintian $deb"
lintian --no-tag-display-limit "$deb" || { echo "lintian reported errors"; exit 1; }
echo "== install"
$sudo apt-get install -y -qq "./$deb" >/dev/null
dpkg -L halvorn
halvorn --version
QT_QPA_PLATFORM=offscreen timeout 2 halvorn || [ $? -eq 124 ]
echo "== remove"
$sudo apt-get remove -y -qq halvorn >/dev/null
! command -v halvorn >/dev/null
echo "package: built, clean under lintian, installed, started and removed"
