#!/usr/bin/env bash
# The mail lock soak at a larger scale than CI runs it: procmail delivering through a link,
# a long-lived Python mailbox object and our own Copy each add CYCLES messages (default 2000)
# while we open, delete from and save the file in a loop. Prints saves, refusals by kind,
# and lost / duplicated messages (both must be 0).
set -euo pipefail
cd "$(dirname "$0")/.."
cycles="${1:-2000}"
nice cmake --build --preset default --target tolvamail_core_tests >/dev/null
TOLVAMAIL_SOAK_CYCLES="$cycles" build/default/tolvamail_core_tests \
  --gtest_filter='MailPeers.Soak*' | grep -E 'figures|OK \]|FAILED|Failure|Expected|Which'
