#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up the machine, builds everything and runs every test: the formatting and layering
# checks, the core and UI tests, all of them again under AddressSanitizer +
# UndefinedBehaviorSanitizer, and each fuzz target for a minute on its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test

echo "== formatting"
./scripts/check-format.sh

echo "== layers"
./scripts/check-layers.sh

echo "== build and test"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default

echo "== Release build (the programs, as a packager builds them)"
cmake --preset release >/dev/null
cmake --build --preset release
./tests/install/check.sh build/release

echo "== all tests under ASan + UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

echo "== fuzz targets"
./scripts/fuzz.sh 60
