#!/usr/bin/env bash
# Installs a build into a staging folder as a package would and checks what a desktop needs:
# the programs, the desktop entry, the AppStream metainfo, the icon and the man page.
# Usage: check.sh BUILD-DIR
set -euo pipefail
build="$1"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
DESTDIR="$staging" cmake --install "$build" --prefix /usr >/dev/null
root="$staging/usr"
for file in bin/tolvamail \
            share/applications/org.tolvamail.TolvaMail.desktop \
            share/metainfo/org.tolvamail.TolvaMail.metainfo.xml \
            share/icons/hicolor/scalable/apps/tolvamail.svg \
            share/man/man1/tolvamail.1; do
  [ -s "$root/$file" ] || { echo "not installed: $file"; exit 1; }
done
if [ -e "$build/tolvamail-queue" ]; then
  [ -x "$root/bin/tolvamail-queue" ] || { echo "not installed: bin/tolvamail-queue"; exit 1; }
fi
desktop-file-validate "$root/share/applications/org.tolvamail.TolvaMail.desktop"
appstreamcli validate --no-net "$root/share/metainfo/org.tolvamail.TolvaMail.metainfo.xml"
"$root/bin/tolvamail" --version | grep -q '^tolvamail '
echo "installed and valid: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
