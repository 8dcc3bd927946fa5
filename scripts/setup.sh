#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what a fresh Debian machine needs: `setup.sh build` what building and running
# TolvaMail takes, `setup.sh test` (the default) that and the test tools as well.
# Quiet and quick when everything is already there.
#
# Neither list holds a mail transport, and apt may remove nothing: a mail reader must never
# replace the transport a machine already has. The tests that need a real transport use the
# one installed, else msmtp with a local SMTP sink of their own.
set -euo pipefail

what="${1:-test}"

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl-dev
  libgmime-3.0-dev libidn2-dev libxxhash-dev libuchardet-dev libhunspell-dev libsecret-1-dev
  groff-base
)
if [ "$what" = test ]; then
  packages+=(
    libgtest-dev libgmock-dev
    clang clang-format libclang-rt-dev
    xvfb xauth poppler-utils fonts-dejavu-core
    time python3 acl procmail mutt strace
    desktop-file-utils appstream man-db
    msmtp python3-aiosmtpd dbus-daemon hunspell-en-us gnome-keyring libsecret-tools openssl
  )
elif [ "$what" != build ]; then
  echo "Usage: setup.sh [build|test]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has no package lists yet.
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}" >/dev/null
