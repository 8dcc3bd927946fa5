#!/usr/bin/env bash
# Installs what a fresh Debian machine needs to build, run and test TolvaMail.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl-dev
  libgtest-dev libgmock-dev libgmime-3.0-dev
  clang clang-format libclang-rt-dev
  xvfb xauth poppler-utils fonts-dejavu-core
  time python3 acl procmail mutt
  desktop-file-utils appstream
  exim4-daemon-light
  msmtp python3-aiosmtpd libidn2-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
