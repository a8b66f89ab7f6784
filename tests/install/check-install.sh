#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the tree: every file
# in place, the desktop entry and the AppStream file valid, and the installed
# program finding its help and a CA bundle from there.
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
root="$dest/usr"

status=0
for f in bin/halvorn lib/halvorn/halvorn-window share/halvorn/help.html \
         share/applications/org.halvorn.Halvorn.desktop \
         share/metainfo/org.halvorn.Halvorn.metainfo.xml \
         share/icons/hicolor/scalable/apps/halvorn.svg \
         share/icons/hicolor/48x48/apps/halvorn.png \
         share/icons/hicolor/256x256/apps/halvorn.png \
         share/man/man1/halvorn.1.gz share/bash-completion/completions/halvorn \
         share/doc/halvorn/copyright share/doc/halvorn/changelog.gz; do
  if [ ! -f "$root/$f" ]; then echo "missing: $f"; status=1; fi
done
file "$root/share/icons/hicolor/48x48/apps/halvorn.png" | grep -q '48 x 48' || { echo "48 px icon is not 48 x 48"; status=1; }

desktop-file-validate "$root/share/applications/org.halvorn.Halvorn.desktop" || status=1
appstreamcli validate --no-net --no-color "$root/share/metainfo/org.halvorn.Halvorn.metainfo.xml" >/dev/null || {
  appstreamcli validate --no-net --no-color "$root/share/metainfo/org.halvorn.Halvorn.metainfo.xml"; status=1; }
zcat "$root/share/man/man1/halvorn.1.gz" | grep -q '^\.TH HALVORN 1' || { echo "manual page unreadable"; status=1; }

# Run from the install tree: help from share/halvorn, the system's CA bundle.
version=$(QT_QPA_PLATFORM=offscreen "$root/bin/halvorn" --version)
echo "$version"
grep -qx "Help: $root/share/halvorn/help.html" <<<"$version" || { echo "help not found in the install tree"; status=1; }
bundle=$(sed -n 's/^CA bundle: //p' <<<"$version")
[ -f "$bundle" ] || { echo "no CA bundle found: $bundle"; status=1; }
# The command line loads no Qt; the window program does. The lists are read
# whole first: grep -q stops at its match, and under pipefail the writer's
# broken pipe would fail the pipeline whether or not the name is there.
cli_libs=$(ldd "$root/bin/halvorn")
window_libs=$(ldd "$root/lib/halvorn/halvorn-window")
if grep -q libQt <<<"$cli_libs"; then echo "bin/halvorn links Qt"; status=1; fi
grep -q libQt6Widgets <<<"$window_libs" || { echo "the window program lacks Qt Widgets"; status=1; }
# The window itself starts from there (through the command) and keeps
# running until stopped.
set +e
QT_QPA_PLATFORM=offscreen timeout 2 "$root/bin/halvorn"
rc=$?
set -e
[ $rc -eq 124 ] || { echo "the installed program ended with $rc instead of running"; status=1; }

[ $status -eq 0 ] && echo "install tree: complete and valid"
exit $status
