#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the core and UI tests,
# the core tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# formatting check.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

echo "== formatting"
./scripts/check-format.sh

echo "== layers"
./scripts/check-layers.sh

echo "== build and test"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default

echo "== core tests under ASan + UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
