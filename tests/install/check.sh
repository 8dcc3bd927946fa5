#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a staging folder as a package would and checks what a desktop needs:
# the programs, the desktop entry, the AppStream metainfo, the icon, the manuals and the licence.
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
            share/man/man1/tolvamail.1 \
            share/man/man1/tolvamail-queue.1 \
            share/doc/TolvaMail/LICENSE; do
  [ -s "$root/$file" ] || { echo "not installed: $file"; exit 1; }
done
if [ -e "$build/tolvamail-queue" ]; then
  [ -x "$root/bin/tolvamail-queue" ] || { echo "not installed: bin/tolvamail-queue"; exit 1; }
  "$root/bin/tolvamail-queue" --version | grep -q '^tolvamail-queue [0-9]' ||
    { echo "tolvamail-queue --version"; exit 1; }
  # Before the first start there is no profile: the runner says which file and what to do.
  empty=$(mktemp -d)
  said=$(TOLVAMAIL_HOME="$empty" "$root/bin/tolvamail-queue" 2>&1 >/dev/null) || true
  rm -rf "$empty"
  grep -q "start TolvaMail once" <<<"$said" || { echo "tolvamail-queue without a profile: $said"; exit 1; }
fi
desktop-file-validate "$root/share/applications/org.tolvamail.TolvaMail.desktop"
appstreamcli validate --no-net "$root/share/metainfo/org.tolvamail.TolvaMail.metainfo.xml"
# The manuals read without a warning from the formatter.
if command -v man >/dev/null; then
  for page in tolvamail tolvamail-queue; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/share/man/man1/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "man $page:"; echo "$warnings"; exit 1; }
  done
else
  echo "man is not installed (package man-db): the manuals are not checked"
fi
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
  "$root/share/metainfo/org.tolvamail.TolvaMail.metainfo.xml"
"$root/bin/tolvamail" --version | grep -q '^tolvamail '
echo "installed and valid: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
