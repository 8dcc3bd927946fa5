#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory (max RSS) of queueing a message with a 100 MB attachment (attachqueue, as Send!
# does) and of tolvamail-queue handing it to a sendmail that only reads it. The attachment
# goes out as 137 MB of base64: a peak well below 100 MB shows it was streamed.
#   bench/attach.sh [RUNS]        (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake --preset default >/dev/null
cmake --build --preset default --target tolvamail-queue attachqueue >/dev/null
runner=$PWD/build/default/tolvamail-queue
queuer=$PWD/build/default/bench/attachqueue
mkdir -p bench/corpus
attachment=bench/corpus/attachment-100M.bin
[ -f "$attachment" ] || head -c $((100 << 20)) /dev/urandom >"$attachment"
work=$(mktemp -d "$PWD/bench/corpus/attach.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TOLVAMAIL_HOME=$work
printf '#!/bin/sh\nexec cat >/dev/null\n' >"$work/sendmail"
chmod +x "$work/sendmail"
printf '[Mail]\nUserName=amy\nHostName=pc\nDomainName=example.org\nMailQueue=%s\nSendmailCommand=%s\n' \
    "$work/queue" "$work/sendmail" >"$work/TOLVASYS.INI"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

queued=() delivered=()
for ((i = 0; i < runs; i++)); do
    rm -rf "$work/queue" && mkdir "$work/queue"
    queued+=("$(/usr/bin/time -f %M "$queuer" "$attachment" 2>&1 >/dev/null | tail -1)")
    delivered+=("$(/usr/bin/time -f %M "$runner" --once 2>&1 >/dev/null | tail -1)")
    [ "$(ls "$work/queue")" = sequence.seq ] || { echo "not delivered" >&2; exit 1; }
done
printf 'runs %d, 100 MB attachment\n' "$runs"
printf '%-24s %8s KB max RSS (runs: %s)\n' "queueing, median" "$(printf '%s\n' "${queued[@]}" | median)" "${queued[*]}"
printf '%-24s %8s KB max RSS (runs: %s)\n' "delivering, median" "$(printf '%s\n' "${delivered[@]}" | median)" "${delivered[*]}"
