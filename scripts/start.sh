#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up the machine, builds TolvaMail and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target tolvamail
exec ./build/default/tolvamail "$@"
