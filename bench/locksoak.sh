#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The mail lock soak at a larger scale than CI runs it: procmail delivering through a link,
# a long-lived Python mailbox object and our own Copy each add CYCLES messages (default 2000)
# while we open, delete from and save the file in a loop. Prints saves, refusals by kind,
# and lost / duplicated messages (both must be 0). BODY_LINES (default 0) adds lines of 64
# bytes to the messages we start with and copy: a file over about 1.2 MB is read ahead on a
# second thread as it is scanned (1000 cycles and 30 lines make 2 MB).
#   bench/locksoak.sh [CYCLES] [BODY_LINES]
set -euo pipefail
cd "$(dirname "$0")/.."
cycles="${1:-2000}"
bodyLines="${2:-0}"
nice cmake --build --preset default --target tolvamail_core_tests >/dev/null
TOLVAMAIL_SOAK_CYCLES="$cycles" TOLVAMAIL_SOAK_BODY_LINES="$bodyLines" build/default/tolvamail_core_tests \
  --gtest_filter='MailPeers.Soak*' | grep -E 'figures|OK \]|FAILED|Failure|Expected|Which'
