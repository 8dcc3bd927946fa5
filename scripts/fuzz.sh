#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (the fuzz preset, clang) and runs each for SECONDS (default 60)
# on a scratch copy of its seeds, tests/fuzz/NAME-seeds for fuzz_NAME. A crash fails the run
# and leaves its input as tests/fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  name=${name#fuzz_}
  corpus="$scratch/$name"
  mkdir -p "$corpus"
  if [ -d "tests/fuzz/$name-seeds" ]; then
    cp -r "tests/fuzz/$name-seeds/." "$corpus/"
  fi
  echo "== fuzz_$name for ${seconds}s"
  # The fuzzer's own exit status decides: a finding fails the run.
  status=0
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=tests/fuzz/crash- \
    "$corpus" >"$scratch/$name.log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|failed" \
    "$scratch/$name.log" || true
  [ "$status" -eq 0 ] || { echo "fuzz_$name found a failure"; exit 1; }
done
